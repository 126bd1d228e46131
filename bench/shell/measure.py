"""Drives velmora-shell against a python3 http.server backend; see ./run."""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

SPLASH_SECONDS = 3.1
URL_LINE = "web-page url is :- "
PAGE = "<!doctype html><html><body>lobby<script>console.log('ready')</script></body></html>"


def ticks_per_second():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks_per_second()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def total(pids, measure):
    value = 0
    for pid in pids:
        try:
            value += measure(pid)
        except OSError:
            pass
    return value


class Shell:
    """One run of the shell with its standard error read line by line, timed."""

    def __init__(self, binary, data, host):
        self.lines = []
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [binary, "--data-dir", data, "--host", host, "--headless", "--debug"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_for(self, text, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for at, line in list(self.lines):
                if text in line:
                    return at
            if self.process.poll() is not None:
                break
            time.sleep(0.01)
        raise RuntimeError(f"the shell never wrote {text!r}:\n" +
                           "\n".join(l for _, l in self.lines[-30:]))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--starts", type=int, default=3)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="velmora-bench-shell-")
    host = "127.%d.%d.%d" % tuple(random.randint(1, 254) for _ in range(3))
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "api", "v1"))
    with zipfile.ZipFile(os.path.join(site, "bundle.zip"), "w") as archive:
        archive.writestr("build/index.html", PAGE)
    with open(os.path.join(site, "api", "v1", "versions"), "w") as f:
        json.dump({"errorCode": 0, "success": True, "message": "ok", "responsePacket": {
            "versionCode": "1.0", "apkVersionCode": "1.0", "newApkUrl": "",
            "newZipUrl": f"http://{host}:4008/bundle.zip", "host": "h"}}, f)
    backend = subprocess.Popen(
        [sys.executable, "-m", "http.server", "4008", "--bind", host, "--directory", site],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    data = os.path.join(work, "data")
    try:
        # First start downloads the bundle; the timed ones find it in place.
        first = Shell(args.shell, data, host)
        first.wait_for(URL_LINE)
        first.stop()

        overheads = []
        for _ in range(args.starts):
            shell = Shell(args.shell, data, host)
            handed = shell.wait_for(URL_LINE)
            overheads.append((handed - shell.started - SPLASH_SECONDS) * 1000.0)
            shell.stop()

        shell = Shell(args.shell, data, host)
        shell.wait_for("Initialized Complete")
        time.sleep(3.0)  # the reveal (2 s after initialisation) and settling
        pid = shell.process.pid
        browser = descendants(pid)
        shell_cpu0 = cpu_seconds(pid)
        browser_cpu0 = total(browser, cpu_seconds)
        t0 = time.monotonic()
        time.sleep(args.seconds)
        elapsed = time.monotonic() - t0
        browser = descendants(pid)
        shell_cpu = (cpu_seconds(pid) - shell_cpu0) / elapsed * 100.0
        browser_cpu = (total(browser, cpu_seconds) - browser_cpu0) / elapsed * 100.0
        shell_rss = rss_kib(pid) / 1024.0
        browser_rss = total(browser, rss_kib) / 1024.0
        shell.stop()
    finally:
        backend.terminate()
        backend.wait()

    overheads.sort()
    print(f"start-up overhead (process start to page URL, less {SPLASH_SECONDS} s splash), "
          f"{len(overheads)} starts without a download:")
    print("  " + ", ".join(f"{o:.1f} ms" for o in overheads) +
          f"   median {overheads[len(overheads) // 2]:.1f} ms   (target < 50 ms)")
    print("  (this includes the dashboard's fixed 0.1 s before the web shell starts loading)")
    print(f"idle CPU over {elapsed:.1f} s with the dashboard showing (share of one core):")
    print(f"  velmora-shell   {shell_cpu:6.2f} %   (target < 0.5 %)")
    print(f"  chromium ({len(browser)} processes) {browser_cpu:6.2f} %")
    if browser_cpu > 0:
        print(f"  ratio shell / chromium: {shell_cpu / browser_cpu:.3f}")
    print("resident memory:")
    print(f"  velmora-shell   {shell_rss:7.1f} MiB   (target < 40 MiB)")
    print(f"  chromium        {browser_rss:7.1f} MiB (sum of its processes' RSS)")


if __name__ == "__main__":
    main()
