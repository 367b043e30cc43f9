"""Starts headless Chromium on the static login page and prints, as key=value lines, the time
from process start to the first frame with every picture loaded, and the memory of all its
processes at that moment (RSS and PSS summed, and the sum of their peaks)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

page = sys.argv[1]
browser = shutil.which("chromium") or "/usr/bin/chromium"
profile = tempfile.mkdtemp(prefix="bench-chromium-")
args = [browser, "--headless=new", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        "--enable-logging=stderr", "--v=0", f"--user-data-dir={profile}", "--window-size=1280,800",
        "file://" + os.path.abspath(page)]
if os.geteuid() == 0:
    args.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox


def tree(root):
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def kib(pid, name, field):
    try:
        with open(f"/proc/{pid}/{name}") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


start_ms = time.time() * 1000
proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
found = {}
deadline = time.time() + 60
for line in proc.stderr:
    m = re.search(r'"BENCH_FRAME ([0-9.]+)"', line)
    if m:
        found["FRAME"] = float(m.group(1)) - start_ms
    if "FRAME" in found or time.time() > deadline:
        break
pids = tree(proc.pid)
rss = sum(kib(p, "status", "VmRSS") for p in pids)
hwm = sum(kib(p, "status", "VmHWM") for p in pids)
pss = sum(kib(p, "smaps_rollup", "Pss") for p in pids)
proc.terminate()
try:
    proc.wait(10)
except subprocess.TimeoutExpired:
    proc.kill()
shutil.rmtree(profile, ignore_errors=True)
print(f"ok={1 if 'FRAME' in found else 0}")
print(f"loaded_frame_ms={found.get('FRAME', float('nan')):.1f}")
print(f"processes={len(pids)}\nrss_kib={rss}\npss_kib={pss}\npeak_sum_kib={hwm}")
