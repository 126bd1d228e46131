/*
 * shell-bridge.d.ts: the types of shell-bridge.js, the page side of the
 * Velmora shell's native bridge. See shell-bridge.js for what each call does.
 */

/** A game as the shell takes it: the JSON of this object is a game request's message. */
interface VelmoraGame {
  /** The game's name and the folder it is installed in: one plain folder name. */
  gameType: string;
  /** A number; the bridge sends Number(version). */
  version: number | string;
  /** The absolute URL of the game's archive (index.html at its top). */
  zipUrl?: string;
  /** Anything else is kept on the page's side only. */
  [key: string]: unknown;
}

/** The answer to checkAvailability. */
interface VelmoraAvailability {
  installed: boolean;
  /** Where the installed game plays; "" when it is not installed. */
  playUrl: string;
}

/** The answer to returnPlayUrl: a play URL, or an error text. */
interface VelmoraPlayUrl {
  playUrl: string;
  error: string;
}

/** The session the page logs in with (the shell's LoginResponse record); handed back after every page load. */
interface VelmoraSession {
  playerId?: string;
  userName?: string;
  nickName?: string;
  mobileNumber?: string;
  countryCode?: string;
  authToken?: { accessToken?: string; [key: string]: unknown };
  addCashTxnId?: string;
  [key: string]: unknown;
}

/** The global functions the shell calls in the page, by name, with their arguments. */
interface VelmoraShellCalls {
  /** CheckAvailability's answer: 'true','' when not installed, 'false',url when installed. */
  _downloadFlag: [notInstalled: string, playUrl: string];
  _playUrl: [playUrl: string, error: string];
  /** 10, 20 … 90 during a game download. */
  _downloadProgress: [step: number | string];
  _downloadCompleted: [playUrl: string];
  _downloadError: [message: string];
  /** 'authToken' (JSON text) and 'userDetails' (the session object). */
  _setDataInStore: [key: string, value: unknown];
  navigateToDashboard: [session: VelmoraSession];
  _clearDataFromStore: [];
  refreshPageAfterLogout: [];
  _getWalletDetails: [];
  playBGAudio: [];
  pauseAllAudio: [];
}

/** Extra envelope fields of VelmoraShell.post. */
interface VelmoraEnvelopeExtra {
  title?: unknown;
  subject?: unknown;
}

/** window.VelmoraShell. Each posting helper returns false when the page is not inside the shell. */
interface VelmoraShellBridge {
  /** Whether the shell installed window.velmora into this page. */
  available(): boolean;
  /** Posts the envelope {type, message, title, subject}. */
  post(type: string, message?: unknown, extra?: VelmoraEnvelopeExtra): boolean;
  /** Subscribes to one of the calls the shell makes in the page. */
  on<Name extends keyof VelmoraShellCalls>(
    name: Name,
    handler: (...args: VelmoraShellCalls[Name]) => void,
  ): void;
  /** What _setDataInStore kept under "velmora." + key, or null. */
  stored(key: string): string | null;

  login(session: VelmoraSession): boolean;
  logout(): boolean;
  refresh(): boolean;
  documentReady(): boolean;
  landscape(): boolean;
  portrait(): boolean;
  openUrl(url: string): boolean;
  openPaymentUri(uri: string): boolean;
  /** Bare Base64 of a PNG, saved to the Downloads folder. */
  saveImage(base64: string): boolean;
  share(title: string, subject: string, text: string): boolean;
  joinTable(text: string): boolean;
  close(): boolean;

  /** One game request at a time: these queue and settle with the shell's answer. */
  checkAvailability(game: VelmoraGame): Promise<VelmoraAvailability>;
  returnPlayUrl(game: VelmoraGame): Promise<VelmoraPlayUrl>;
  /** Resolves with the play URL; rejects with an Error carrying the shell's message. */
  downloadGame(game: VelmoraGame, onProgress?: (step: number) => void): Promise<string>;
}

/** What the shell installs into the top frame of its own pages only. */
interface VelmoraNativeBridge {
  postMessage(text: string): void;
}

/** The demo's settings (/demo-config.js), and the step reporter the shell hands its own pages. */
interface VelmoraDemo {
  backend: string;
  autoplay: boolean;
  games: Array<VelmoraGame & { title?: string }>;
  /** Set by the shell in the walk-through, with "velmora-demo-ready" fired on window. */
  report?: (step: string, shows?: string) => Promise<void>;
}

interface Window {
  VelmoraShell: VelmoraShellBridge;
  velmora?: VelmoraNativeBridge;
  VELMORA_DEMO?: VelmoraDemo;
}

declare var VelmoraShell: VelmoraShellBridge;
