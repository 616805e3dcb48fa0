#!/usr/bin/python3
"""How fast the window answers a screen reader while a whole-folder pass runs.

Starts the program under a virtual X display (xvfb-run) with a D-Bus
session of its own and the accessibility bus of at-spi2-core, on a folder of
copies of the given photos; asks the main window for its place on the
screen over AT-SPI (a call the program itself answers, on the window's
thread) again and again, first while it is idle, then during a pass started
through the accessibility actions of "Réduire tout le répertoire" and
"Réduire", and prints the reply times.

    /usr/bin/python3 bench/answer/answer_bench.py [--program build/src/tasmira]
        [--photos ../shared/photos] [--copies 4]

Needs Debian's xvfb, xauth, dbus, at-spi2-core and python3-pyatspi.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "tools"))
import atspi_client  # noqa: E402
from atspi_client import find, find_app  # noqa: E402

INNER = "TASMIRA_ANSWER_BENCH"


def wait_for(what, find, seconds=30):
    return atspi_client.wait_for(what, find, seconds, who="answer_bench")


def replies(main, until, every=0.01):
    """Reply times in ms of the window's extents, asked every 10 ms (or as
    soon as the last reply came, when it took longer), as a screen reader
    asks when the user moves about: a question lands where it falls, busy
    or not."""
    times = []
    next_at = time.perf_counter()
    while not until(len(times)):
        start = time.perf_counter()
        main.queryComponent().getExtents(0)
        end = time.perf_counter()
        times.append((end - start) * 1000)
        next_at = max(next_at + every, end)
        time.sleep(max(0.0, next_at - end))
    return times


def line(label, times):
    times = sorted(times)
    p90 = times[int(len(times) * 0.9)] if times else float("nan")
    print(f"{label:<34} {len(times):>7} {statistics.median(times):>9.2f} {p90:>9.2f} "
          f"{max(times):>9.2f}")


def inner(program, source, copies):
    work = tempfile.mkdtemp(prefix="tasmira-answer-")
    photos = os.path.join(work, "photos")
    os.mkdir(photos)
    names = sorted(n for n in os.listdir(source) if n.lower().endswith((".jpg", ".jpeg")))
    for c in range(copies):
        for n in names:
            shutil.copy(os.path.join(source, n), os.path.join(photos, f"{c:02d}-{n}"))
    count = copies * len(names)
    env = dict(os.environ,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_DATA_HOME=os.path.join(work, "data"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The first photo given as the argument is selected: Reduce can be used.
    first = os.path.join(photos, sorted(os.listdir(photos))[0])
    proc = subprocess.Popen([program, first], cwd=photos, env=env)
    try:
        app = wait_for("the program over AT-SPI", lambda: find_app(proc.pid))
        main = wait_for("the main window", lambda: app.getChildAtIndex(0))
        whole = wait_for("the whole-folder option",
                         lambda: find(main, "radio button", "Réduire tout le répertoire"))
        out = os.path.join(photos, "Tasmira")
        print(f"{count} photos of {source}; reply times of the window's extents over AT-SPI, ms")
        print(f"{'':<34} {'replies':>7} {'median':>9} {'90 %':>9} {'max':>9}")
        idle_end = time.monotonic() + 2
        line("idle", replies(main, lambda n: time.monotonic() > idle_end))
        whole.queryAction().doAction(0)
        time.sleep(0.5)
        reduce = wait_for("the Reduce button", lambda: find(main, "push button", "Réduire"))
        started = time.monotonic()
        reduce.queryAction().doAction(0)

        def written():
            try:
                return len([n for n in os.listdir(out) if n.endswith(".jpg")])
            except OSError:
                return 0

        during = replies(main, lambda n: n % 5 == 0 and written() >= count or
                         time.monotonic() - started > 600)
        elapsed = time.monotonic() - started
        line("during the pass", during)
        print(f"the pass: {written()} of {count} photos written in {elapsed:.1f} s")
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(REPO, "build", "src", "tasmira"))
    parser.add_argument("--photos", default=os.path.join(REPO, "..", "shared", "photos"))
    parser.add_argument("--copies", type=int, default=4)
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    photos = os.path.abspath(args.photos)
    if os.environ.get(INNER) == "1":
        inner(program, photos, args.copies)
        return
    if not os.access(program, os.X_OK):
        sys.exit(f"answer_bench: no program at {program}: build it first")
    for tool in ("xvfb-run", "dbus-run-session"):
        if shutil.which(tool) is None:
            sys.exit(f"answer_bench: {tool} is missing (Debian: xvfb, dbus)")
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    env = dict(os.environ, **{INNER: "1"})
    sys.exit(subprocess.call(
        ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "dbus-run-session", "--",
         python, os.path.abspath(__file__), "--program", program, "--photos", photos,
         "--copies", str(args.copies)], env=env))


if __name__ == "__main__":
    main()
