"""Plain helpers of the end-to-end suite: the tools under test, polling,
commands and processes."""

import os
import subprocess
import time

BINARY = os.environ.get("QUILLFERN_BINARY", "")
TRAY_HOST = os.environ.get("QUILLFERN_TRAY_HOST", "")
X_PROBE = os.environ.get("QUILLFERN_X_PROBE", "")
WM = os.environ.get("QUILLFERN_WM", "unknown")


def wait_for(check, timeout=30.0, what="the condition"):
    """Polls `check` until it returns something true; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(0.05)


def run(*args, timeout=20, check=True):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(args)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def child_pids(pid):
    """Children of every thread of `pid`: WebKit starts its processes from
    threads other than the main one."""
    children = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return children


def process_name(pid):
    """The executable's base name (comm is cut at 15 characters)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode())
    except OSError:
        return ""


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
