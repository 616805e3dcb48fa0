#!/usr/bin/python3
"""What a screen reader is told during a pass over a whole folder, counted by
a real AT-SPI listener.

The program runs from the build tree on an X display (Xvfb) in a D-Bus
session of its own with the accessibility bus of at-spi2-core, on folders of
small photos made here. The listener registers for every event of every kind,
as Orca does; then passes over two folders are started through Reduce's own
action, and the events the program sends from the start of each pass to its
result are counted. What a pass of N photos costs beyond a pass of fewer is
what the photos cost: it must stay within the budget per photo, or a screen
reader falls behind during a long pass and drops the result ("DELUGE" in
Orca's log). The result of each pass, and Stop's, must come as a
notification.

    pass_events.py PROGRAM

Exit status 0 when it holds, 1 when not, 77 when a tool is missing outside
CI (CI=true makes that a failure).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
from bitmap_fixture import write_bmp  # noqa: E402

SKIP = 77
INNER = "TASMIRA_PASS_EVENTS_INNER"
# Events per photo that a listener may be told during a pass while the focus
# is outside the photo list: none of each photo (the counter, the status
# line, Reduce, the preview and the list's scrolling are told once, at the
# end); the budget leaves room for a stray event.
BUDGET_PER_PHOTO = 0.5
SMALL, LARGE = 10, 40


def fail(message):
    print("pass_events: FAILED: " + message)
    sys.exit(1)


class Listener:
    """Every AT-SPI event of the bus, with its type and its source's role and
    name, as they come."""

    def __init__(self):
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        self.Atspi = Atspi
        self.context = GLib.MainContext.default()
        self.events = []
        self.listener = Atspi.EventListener.new(self._take)
        for kind in ("object:", "window:", "focus:", "document:"):
            self.listener.register(kind)

    def _take(self, event):
        role = name = ""
        try:
            role = event.source.get_role_name()
            name = event.source.get_name() or ""
        except Exception:
            pass
        self.events.append((event.type, role, name))

    def pump(self, seconds, until=lambda: False):
        """Handles the bus for `seconds`, or until `until()` holds: True then."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while self.context.pending():
                self.context.iteration(False)
            if until():
                return True
            time.sleep(0.01)
        return False

    def quiet(self, seconds=1.0, longest=20):
        """Waits until no event has come for `seconds`."""
        end = time.monotonic() + longest
        while time.monotonic() < end:
            before = len(self.events)
            self.pump(seconds)
            if len(self.events) == before:
                return
        fail(f"the program did not fall silent within {longest} s")


def find_app(pid):
    from gi.repository import Atspi

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        except Exception:
            pass
    return None


def find(acc, role, name):
    """The first object under `acc` of that role name and name."""
    if acc.get_role_name() == role and acc.get_name() == name:
        return acc
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is None:
            continue
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def press(acc):
    acc.do_action(0)


def sensitive(acc):
    from gi.repository import Atspi

    return acc is not None and acc.get_state_set().contains(Atspi.StateType.SENSITIVE)


def notified(listener, start, text):
    return any(role == "notification" and text in name
               for _, role, name in listener.events[start:])


def run_pass(listener, app, folder_box, photos):
    """Starts a pass over `photos` files and counts the events until its
    result is told."""
    listener.quiet()
    start = len(listener.events)
    press(find(app, "push button", "Réduire"))
    want = f"{photos} REDUCTIONS EFFECTUEES"
    if not listener.pump(60, lambda: notified(listener, start, want)):
        fail(f"the pass over {photos} photos: no notification {want!r}")
    end = next(i for i in range(start, len(listener.events))
               if listener.events[i][1] == "notification" and want in listener.events[i][2])
    return listener.events[start:end + 1]


def inner(program):
    work = tempfile.mkdtemp(prefix="tasmira-pass-events-")
    folders = {}
    for n in (SMALL, LARGE):
        folder = os.path.join(work, f"p{n}")
        os.mkdir(folder)
        for i in range(n):
            write_bmp(os.path.join(folder, f"photo{i:03}.bmp"), 48 + i % 3, 36)
        folders[n] = folder
    listener = Listener()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_CACHE_HOME=os.path.join(work, "cache"),
               XDG_DATA_HOME=os.path.join(work, "data"))
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    counts = {}
    try:
        for n, folder in folders.items():
            # Started on the first photo, selected: Reduce can be pressed.
            proc = subprocess.Popen([program, "photo000.bmp"], cwd=folder, env=env)
            try:
                app = None
                end = time.monotonic() + 30
                while app is None and time.monotonic() < end:
                    listener.pump(0.2)
                    app = find_app(proc.pid)
                if app is None:
                    fail("the program did not appear over AT-SPI within 30 s")
                listener.pump(30, lambda: sensitive(find(app, "push button", "Réduire")))
                press(find(app, "radio button", "Réduire tout le répertoire"))
                events = run_pass(listener, app, folder, n)
                counts[n] = events
                if n != LARGE:
                    continue
                # A pass stopped at once is told as stopped (the larger
                # folder's pass is still running when Stop is pressed).
                listener.quiet()
                start = len(listener.events)
                press(find(app, "push button", "Réduire"))
                press(find(app, "push button", "Stop"))
                if not listener.pump(20, lambda: notified(
                        listener, start, "Réduction du répertoire arrêtée : ")):
                    fail("Stop during a pass: no notification "
                         "'Réduction du répertoire arrêtée : …'")
            finally:
                proc.terminate()
                proc.wait(timeout=10)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    per_photo = (len(counts[LARGE]) - len(counts[SMALL])) / (LARGE - SMALL)
    for n, events in counts.items():
        print(f"pass_events: a pass over {n} photos: {len(events)} events")
    print(f"pass_events: {per_photo:.2f} events per photo (budget {BUDGET_PER_PHOTO})")
    kinds = {}
    for kind, role, _ in counts[LARGE]:
        kinds[(kind, role)] = kinds.get((kind, role), 0) + 1
    for (kind, role), count in sorted(kinds.items(), key=lambda kv: -kv[1]):
        print(f"  {count:5}  {kind}  ({role})")
    if per_photo > BUDGET_PER_PHOTO:
        fail(f"{per_photo:.2f} events per photo, over the budget of {BUDGET_PER_PHOTO}")
    return 0


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pass_events.py PROGRAM")
    program = os.path.abspath(sys.argv[1])
    if os.environ.get(INNER) == "1":
        sys.exit(inner(program))
    missing = [t for t in ("xvfb-run", "dbus-run-session", "dbus-send") if not shutil.which(t)]
    try:
        import gi

        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        missing.append("gir1.2-atspi-2.0")
    if missing:
        message = "pass_events: missing " + ", ".join(missing)
        if os.environ.get("CI") == "true":
            sys.exit(message)
        print(message + ": skipped")
        sys.exit(SKIP)
    env = dict(os.environ, **{INNER: "1"})
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    bus = os.path.join(HERE, "..", "wayland", "with_accessibility_bus.sh")
    sys.exit(subprocess.call(
        ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", "bash", bus,
         sys.executable, os.path.abspath(__file__), program], env=env))


if __name__ == "__main__":
    main()
