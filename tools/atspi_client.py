"""What the desktop checks and benchmarks ask of AT-SPI: the program's
application object, a control by role and name, and a wait for either."""
import sys
import time


def wait_for(what, find, seconds=30, who="tasmira"):
    """The first value `find` gives that is not None, asked every 0.2 s;
    ends the process with a message after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit(f"{who}: {what} did not appear within {seconds} s")


def find_app(pid):
    """The application object of process `pid` once it has a window."""
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        except Exception:
            pass
    return None


def find(acc, role, name):
    """The first object under `acc` of that role name and name."""
    import pyatspi

    return pyatspi.findDescendant(acc, lambda a: a.getRoleName() == role and a.name == name)
