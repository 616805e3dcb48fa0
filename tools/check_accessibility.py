#!/usr/bin/python3
"""Lists what a screen reader meets in Tasmira's windows, over AT-SPI.

A manual check, not part of the test suite. It starts the program from the
build tree under a virtual X display (xvfb-run) with a D-Bus session of its
own, in which the accessibility bus of at-spi2-core runs, on a folder with
two small photos; then prints every object of the main window with its
role, name, description and states, opens the About window through the
"Aide" button's own action and prints it too.

    /usr/bin/python3 tools/check_accessibility.py [--program build/src/tasmira]

Needs Debian's xvfb, xauth, dbus, at-spi2-core and python3-pyatspi (which
is for the system's own Python, the one the check runs under).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import atspi_client
from atspi_client import find, find_app
from bitmap_fixture import write_bmp

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INNER = "TASMIRA_ACCESSIBILITY_CHECK"


def wait_for(what, find, seconds=30):
    return atspi_client.wait_for(what, find, seconds, who="check_accessibility")


def describe(acc, depth, out):
    import pyatspi

    states = acc.getState().getStates()
    names = sorted(pyatspi.stateToString(s) for s in states
                   if s in (pyatspi.STATE_FOCUSABLE, pyatspi.STATE_EDITABLE,
                            pyatspi.STATE_READ_ONLY, pyatspi.STATE_SENSITIVE,
                            pyatspi.STATE_CHECKED, pyatspi.STATE_FOCUSED))
    line = f"{'  ' * depth}{acc.getRoleName()}: {acc.name!r}"
    if acc.description:
        line += f" ({acc.description})"
    if names:
        line += " [" + ", ".join(names) + "]"
    out.append(line)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        # The rows of a list are many and alike: the first three say enough.
        if acc.getRole() == pyatspi.ROLE_LIST and i >= 3:
            out.append(f"{'  ' * (depth + 1)}… {acc.childCount - 3} more")
            break
        if child is not None:
            describe(child, depth + 1, out)


def inner(program):
    work = tempfile.mkdtemp(prefix="tasmira-a11y-")
    photos = os.path.join(work, "photos")
    os.mkdir(photos)
    write_bmp(os.path.join(photos, "paysage.bmp"), 64, 48)
    write_bmp(os.path.join(photos, "portrait.bmp"), 48, 64)
    env = dict(os.environ,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_DATA_HOME=os.path.join(work, "data"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([program], cwd=photos, env=env)
    try:
        app = wait_for("the program over AT-SPI", lambda: find_app(proc.pid))
        main = wait_for("the main window", lambda: app.getChildAtIndex(0))
        out = ["== the main window"]
        describe(main, 0, out)
        help_button = find(main, "push button", "Aide")
        if help_button is None:
            out.append("!! no push button named Aide")
        else:
            help_button.queryAction().doAction(0)
            about = wait_for("the About window",
                             lambda: next((app.getChildAtIndex(i) for i in range(app.childCount)
                                           if app.getChildAtIndex(i).name == "À propos de TASMIRA"),
                                          None))
            out.append("== the About window")
            describe(about, 0, out)
        print("\n".join(out))
    finally:
        proc.terminate()
        proc.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(REPO, "build", "src", "tasmira"))
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    if os.environ.get(INNER) == "1":
        inner(program)
        return
    if not os.access(program, os.X_OK):
        sys.exit(f"check_accessibility: no program at {program}: build it first")
    for tool in ("xvfb-run", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit(f"check_accessibility: {tool} is missing (Debian: xvfb, dbus)")
    # pyatspi is installed for the system's Python.
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    env = dict(os.environ, **{INNER: "1"})
    sys.exit(subprocess.call(
        ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "dbus-run-session", "--",
         python, os.path.abspath(__file__), "--program", program], env=env))


if __name__ == "__main__":
    main()
