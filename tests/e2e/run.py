#!/usr/bin/env python3
"""Runs the end-to-end suite inside a session made by scripts/with-session.

    scripts/with-session --wm openbox -- python3 tests/e2e/run.py [PATTERN...]

PATTERN picks tests by name, as unittest's -k does; QUILLFERN_E2E_FILES picks
the files (default test_*.py). The program, the tray host
and the X probe come from QUILLFERN_BINARY, QUILLFERN_TRAY_HOST and
QUILLFERN_X_PROBE.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the source tree stays as checked out


def main():
    missing = [name for name in ("QUILLFERN_BINARY", "QUILLFERN_TRAY_HOST", "QUILLFERN_X_PROBE", "DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "QUILLFERN_COMPOSITOR_PID")
               if not os.environ.get(name)]
    if missing:
        print(f"run.py: not set: {', '.join(missing)} (run it through scripts/with-session)", file=sys.stderr)
        return 2
    loader = unittest.TestLoader()
    loader.testNamePatterns = [f"*{p}*" for p in sys.argv[1:]] or None
    # Suites that need a session of their own (a larger screen) name their
    # files differently and pick them here.
    files = os.environ.get("QUILLFERN_E2E_FILES", "test_*.py")
    suite = loader.discover(HERE, pattern=files, top_level_dir=HERE)
    print(f"window manager: {os.environ.get('QUILLFERN_WM', 'unknown')}", flush=True)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
