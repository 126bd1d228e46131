"""Drives `velmora-shell demo --headless --interactive`; see ./run and README.md."""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

SPLASH_SECONDS = 3.1  # the splash stays up this long after the first scene is created
SCENE_CONTROL_SECONDS = 0.1  # the dashboard starts the web view host this long after its first frame
URL_LINE = "web-page url is :- "  # logged (debug mode) as the URL is handed to the web view
LOADED_LINE = "Demo: the bundle's index page loaded"  # `--until-load`: the first load event
BACKEND_LINE = "Demo backend at "  # the demo's backend is up; the shell proper starts next
CHECK_LINE = "/api/v1/versions"  # logged (debug mode) as the first scene's version check starts
PAGE_REQUEST = "/build/index.html"  # the local server's request log, on standard output
TICKS = os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    """utime + stime of the process's own threads; its children are not in it."""
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / TICKS


def threads(pid):
    """CPU milliseconds used so far by each of the process's threads (the scheduler's
    sum_exec_runtime, finer than stat's ticks), by thread id and name."""
    used = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/sched") as f:
                for line in f:
                    if line.startswith("se.sum_exec_runtime"):
                        label = "main thread" if int(tid) == pid else name
                        used[(int(tid), label)] = float(line.split(":")[1])
        except (OSError, ValueError):
            continue
    return used


def by_name(before, after):
    """Milliseconds each thread name used between two samples, and how many threads bear it."""
    used = {}
    for key, ticks in after.items():
        total, count = used.get(key[1], (0, 0))
        used[key[1]] = (total + ticks - before.get(key, 0), count + 1)
    return used


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def identity(pid):
    """pid and start time, so a reused pid is never taken for the same process."""
    try:
        return (pid, int(stat_fields(pid)[19]))
    except (OSError, IndexError):
        return None


def alive(ident):
    try:
        fields = stat_fields(ident[0])
    except OSError:
        return False
    return int(fields[19]) == ident[1] and fields[0] != "Z"


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(stat_fields(entry)[1])
        except (OSError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def sample(pids, measure):
    values = {}
    for pid in pids:
        try:
            values[pid] = measure(pid)
        except OSError:
            pass
    return values


class Process:
    """A started process with its output read line by line and timed on arrival."""

    def __init__(self, argv):
        self.lines = []
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.pid = self.process.pid
        for stream in (self.process.stdout, self.process.stderr):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def find(self, text):
        for at, line in list(self.lines):
            if text in line:
                return at
        return None

    def wait_for(self, text, limit=90):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            at = self.find(text)
            if at is not None:
                return at
            if self.process.poll() is not None:
                break
            time.sleep(0.002)
        raise RuntimeError(f"{self.process.args[0]} never wrote {text!r}:\n" +
                           "\n".join(l for _, l in self.lines[-30:]))

    def stop(self):
        """SIGTERM by pid; returns the exit status and the descendants still alive after it."""
        browser = [i for i in (identity(p) for p in descendants(self.pid)) if i]
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = "no exit within 30 s"
        deadline = time.monotonic() + 5
        while any(alive(i) for i in browser) and time.monotonic() < deadline:
            time.sleep(0.05)
        return status, len(browser), [i[0] for i in browser if alive(i)]


def demo(binary, data, debug, until_load=False):
    argv = [binary, "demo", "--headless", "--data-dir", data]
    # With no screenshots folder, `--until-load` tells the load event itself.
    argv += ["--until-load", "--screenshots", ""] if until_load else ["--interactive"]
    return Process(argv + (["--debug"] if debug else []))


def first_load(binary, data, problems):
    """Milliseconds from the page URL handed to the web view (the dashboard scene's
    first frame plus its designed 0.1 s) to the page's first load event."""
    shell = demo(binary, data, debug=True, until_load=True)
    url = shell.wait_for(URL_LINE)
    loaded = shell.wait_for(LOADED_LINE)
    status = shell.process.wait(timeout=30)
    if status != 0:
        problems.append(f"--until-load ended with status {status}")
    # The index page's request in the server's log, after the URL line (which names it too);
    # none when the browser took the page from its cache.
    requested = next((at for at, line in list(shell.lines)
                      if at >= url and "Request: " + PAGE_REQUEST in line), None)
    return {"load": (loaded - url) * 1000,
            "navigation": None if requested is None else (requested - url) * 1000,
            "page": None if requested is None else (loaded - requested) * 1000}


def bare_load(browser, page):
    """Milliseconds from spawning Chromium alone (headless, a fresh profile) to the
    DOM of `page` printed after its load: the floor of a browser started on demand."""
    profile = tempfile.mkdtemp(prefix="velmora-bench-bare-")
    try:
        argv = [browser, "--headless", "--no-first-run", "--no-default-browser-check",
                "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # as the shell does
        bare = Process(argv + ["--dump-dom", "file://" + page])
        at = bare.wait_for("<html", limit=60)
        bare.process.wait(timeout=30)
        return (at - bare.started) * 1000
    finally:
        shutil.rmtree(profile, ignore_errors=True)


# What a clean stop after SIGTERM exits with: 128 plus the signal's number.
STOPPED_BY_SIGTERM = 128 + signal.SIGTERM


def report_stop(what, shell, problems):
    status, browsers, left = shell.stop()
    if status != STOPPED_BY_SIGTERM or left:
        problems.append(f"{what}: exit status {status}, browser processes left behind: {left}")
    return status, browsers, left


def timed_start(binary, data, problems):
    shell = demo(binary, data, debug=True)
    url = shell.wait_for(URL_LINE)
    backend = shell.find(BACKEND_LINE)
    check = shell.find(CHECK_LINE)
    if shell.find("Web bundle: ") is not None:
        problems.append("a timed start downloaded the web bundle")
    stop = report_stop("timed start", shell, problems)
    return {
        "overhead": (url - shell.started - SPLASH_SECONDS) * 1000,
        "backend": (backend - shell.started) * 1000,
        "shell_overhead": (url - backend - SPLASH_SECONDS) * 1000,
        "backend_to_check": (check - backend) * 1000,
        "check_to_url": (url - check - SPLASH_SECONDS - SCENE_CONTROL_SECONDS) * 1000,
        "stop": stop,
    }


def idle_window(binary, data, serve_dir, seconds, settle, problems):
    shell = demo(binary, data, debug=False)
    shell.wait_for(PAGE_REQUEST)
    # Peers, started beside it: the same executable serving a folder on
    # loopback and nothing else, and a process that only sleeps.
    server = Process([binary, "serve", serve_dir])
    sleeper = subprocess.Popen(["sleep", str(int(seconds + settle + 30))])
    time.sleep(settle)  # the reveal comes 2 s after the web view initialised
    browser = descendants(shell.pid)
    load0 = os.getloadavg()[0]
    shell0, server0 = cpu_seconds(shell.pid), cpu_seconds(server.pid)
    threads0 = threads(shell.pid)
    browser0 = sample(browser, cpu_seconds)
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    shell1, server1 = cpu_seconds(shell.pid), cpu_seconds(server.pid)
    threads1 = threads(shell.pid)
    browser1 = sample(browser, cpu_seconds)
    later = descendants(shell.pid)
    share = lambda a, b: (b - a) / elapsed * 100.0
    result = {
        "elapsed": elapsed,
        "load": (load0 + os.getloadavg()[0]) / 2,
        "shell_cpu": share(shell0, shell1),
        "server_cpu": share(server0, server1),
        "browser_cpu": sum(browser1[p] - browser0[p] for p in browser1 if p in browser0) /
        elapsed * 100.0,
        "browser_count": len(browser),
        "browser_changed": sorted(browser) != sorted(later),
        "shell_rss": status_kib(shell.pid, "VmRSS") / 1024,
        "shell_hwm": status_kib(shell.pid, "VmHWM") / 1024,
        "shell_threads": by_name(threads0, threads1),
        "server_rss": status_kib(server.pid, "VmRSS") / 1024,
        "sleep_rss": status_kib(sleeper.pid, "VmRSS") / 1024,
        "browser_rss": sum(sample(later, lambda p: status_kib(p, "VmRSS")).values()) / 1024,
        "browser_main_rss": status_kib(browser[0], "VmRSS") / 1024 if browser else 0,
    }
    sleeper.terminate()
    sleeper.wait()
    server_status, _, _ = server.stop()
    if server_status != STOPPED_BY_SIGTERM:
        problems.append(f"velmora-shell serve: exit status {server_status}")
    result["stop"] = report_stop("idle run", shell, problems)
    return result


def spread(values, unit, digits=1):
    return (", ".join(f"{v:.{digits}f}" for v in values) +
            f" {unit}   median {statistics.median(values):.{digits}f} {unit}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3)
    parser.add_argument("--browser", default="/usr/lib/chromium/chromium")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velmora-bench-shell-")
    data = os.path.join(work, "data")
    serve_dir = os.path.join(work, "served")
    os.makedirs(serve_dir)
    with open(os.path.join(serve_dir, "index.html"), "w") as f:
        f.write("<!doctype html><title>peer</title>\n")
    problems = []

    print(f"{os.cpu_count()} processors, load average {os.getloadavg()[0]:.1f} at the start "
          "(a shared machine: other work runs beside this)")
    first = demo(args.shell, data, debug=True)
    first.wait_for(URL_LINE)
    report_stop("first start (downloads the web bundle)", first, problems)

    starts, idles, loads, bares = [], [], [], []
    for round_number in range(1, args.rounds + 1):
        starts.append(timed_start(args.shell, data, problems))
        loads.append(first_load(args.shell, data, problems))
        bares.append(bare_load(args.browser, os.path.join(data, "build", "index.html")))
        idles.append(idle_window(args.shell, data, serve_dir, args.seconds, args.settle, problems))
        s, i = starts[-1], idles[-1]
        print(f"round {round_number}: start-up overhead {s['overhead']:.1f} ms, idle CPU shell "
              f"{i['shell_cpu']:.2f} % / chromium {i['browser_cpu']:.2f} %, shell VmRSS "
              f"{i['shell_rss']:.1f} MiB, load {i['load']:.1f}")

    col = lambda rows, key: [r[key] for r in rows]
    print()
    print(f"Start-up, process start to the page URL handed to the web view, less the "
          f"{SPLASH_SECONDS} s splash, {len(starts)} starts without a download (target < 50 ms):")
    print("  overhead from process start:      " + spread(col(starts, "overhead"), "ms"))
    print("    of which the demo backend's own start (archives zipped in process): " +
          spread(col(starts, "backend"), "ms"))
    print("  overhead from the shell's start:  " + spread(col(starts, "shell_overhead"), "ms"))
    print("    shell start to the version check (first scene's first frame): " +
          spread(col(starts, "backend_to_check"), "ms"))
    print(f"    version check to URL, beyond the {SPLASH_SECONDS} s splash and the designed "
          f"{SCENE_CONTROL_SECONDS:.1f} s before the web view host starts (timers, polling and "
          "frames): " + spread(col(starts, "check_to_url"), "ms"))

    print()
    print(f"First load, {len(loads)} starts with --until-load (target <= 80 ms):")
    print("  page URL handed to the web view to the page's first load event: " +
          spread(col(loads, "load"), "ms"))
    asked = [l for l in loads if l["navigation"] is not None]
    if asked:
        print(f"    split where the index page was requested ({len(asked)} of {len(loads)}; the "
              "others took it from the browser's cache):")
        print("      the navigation, up to the index page's request at the local server: " +
              spread(col(asked, "navigation"), "ms"))
        print("      the index page's request to its load event (its files and scripts): " +
              spread(col(asked, "page"), "ms"))
    print("  floor: bare Chromium, spawn to the same page loaded (file://, fresh profile): " +
          spread(bares, "ms"))
    print("  first load / floor, per round: " +
          spread([l["load"] / b for l, b in zip(loads, bares)], "", 3))

    elapsed = statistics.median(col(idles, "elapsed"))
    print()
    print(f"Idle, dashboard showing and nothing happening, CPU over {elapsed:.1f} s as a share "
          "of one core (/proc/PID/stat utime+stime; one tick is "
          f"{100.0 / TICKS / elapsed:.2f} % here):")
    print("  velmora-shell (own threads only):  " + spread(col(idles, "shell_cpu"), "%", 2) +
          "   (target <= 0.3 %)")
    counts = sorted(set(col(idles, "browser_count")))
    print(f"  chromium ({'/'.join(map(str, counts))} processes): " +
          spread(col(idles, "browser_cpu"), "%", 2))
    ratios = [i["shell_cpu"] / i["browser_cpu"] for i in idles if i["browser_cpu"] > 0]
    if ratios:
        print("  ratio shell / chromium:           " + spread(ratios, "", 3))
    print("  peer: velmora-shell serve (same executable, loopback server only): " +
          spread(col(idles, "server_cpu"), "%", 2))
    if any(col(idles, "browser_changed")):
        print("  (chromium's processes changed during a window; only those there throughout count)")
    names = sorted({name for i in idles for name in i["shell_threads"]})
    if names:
        precise = [sum(t for t, _ in i["shell_threads"].values()) / i["elapsed"] / 10.0
                   for i in idles]
        print("  velmora-shell by the scheduler's runtime of its threads: " +
              spread(precise, "%", 2))
        print("  velmora-shell's threads, CPU ms in the window per round (scheduler's runtime; "
              "threads that ended in the window are missing):")
        for name in names:
            count = max(i["shell_threads"].get(name, (0, 0))[1] for i in idles)
            print(f"    {name} x{count}: " + ", ".join(
                f"{i['shell_threads'].get(name, (0, 0))[0]:.1f}" for i in idles) + " ms")

    print()
    print("Resident memory of the shell process after the idle window (target < 40 MiB):")
    print("  velmora-shell VmRSS:              " + spread(col(idles, "shell_rss"), "MiB"))
    print("  velmora-shell VmHWM (peak):       " + spread(col(idles, "shell_hwm"), "MiB"))
    print("  peer: velmora-shell serve VmRSS:  " + spread(col(idles, "server_rss"), "MiB"))
    print("  peer: sleep VmRSS:                " + spread(col(idles, "sleep_rss"), "MiB"))
    print("  chromium's main process VmRSS:    " + spread(col(idles, "browser_main_rss"), "MiB"))
    print("  chromium, sum of its processes:   " + spread(col(idles, "browser_rss"), "MiB") +
          "   (shared pages counted in each)")

    print()
    stops = [s["stop"] for s in starts] + [i["stop"] for i in idles]
    print(f"SIGTERM: {len(stops)} shells ended, exit statuses {sorted(set(s[0] for s in stops))} "
          f"(expected {STOPPED_BY_SIGTERM}), "
          f"browser processes left behind: {sum(len(s[2]) for s in stops)}")
    for problem in problems:
        print("PROBLEM: " + problem)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if problems else 0


if __name__ == "__main__":
    raise SystemExit(main())
