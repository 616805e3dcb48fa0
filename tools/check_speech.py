#!/usr/bin/python3
"""What the Orca screen reader says aloud in Tasmira's main window.

Runs the real screen reader, as a blind user of Debian 12 has it: Orca,
speaking through speech-dispatcher and espeak-ng. Everything runs on a
virtual X display (Xvfb) in a D-Bus session of its own, with the
accessibility bus of at-spi2-core; speech-dispatcher runs with a
configuration of its own whose output module writes each text it is given,
with its language, to a file and synthesises it with espeak-ng into a WAV
file (no sound card is needed). The program is started on a folder of small
photos made here and driven as a user drives it: keys typed and clicks made
on the X display with xdotool.

The check asserts what was spoken: the value of the drive list and the
folder of the folder list when they take the focus, with the folder list's
description, the title box read whole, and every result of a reduction
spoken once, in French, whether it was started by Enter, by Space or by the
mouse: a success, a failure with its reason, the end of a pass. Orca runs
under the French locale (fr_FR.UTF-8, which tools/setup.sh generates), and
its role names must be French. Then passes over 20 and 50 real photos
(copies of ../shared/photos, or large bitmaps made here without it) and
over 100 small ones, started by Enter, Space and the mouse, must each have
their end spoken, and Stop its own words; Orca's debug log must show no
flood of events ("DELUGE").

    /usr/bin/python3 tools/check_speech.py [--program build/src/tasmira]
        [--displays 50-59] [--show]

--show prints everything spoken. Exit status 0 when all holds, 1 when not,
77 when a tool is missing outside CI (CI=true makes that a failure).
Needs Debian's orca, speech-dispatcher, espeak-ng, xvfb, xdotool, dbus and
python3-pyatspi (for the system's own Python, the one the check runs under).
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from bitmap_fixture import write_bmp

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = 77
TOOLS = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "dbus-run-session": "dbus-bin",
    "dbus-send": "dbus-bin",
    "orca": "orca",
    "speech-dispatcher": "speech-dispatcher",
    "espeak-ng": "espeak-ng",
}
SPEECHD_MODULES = "/usr/lib/speech-dispatcher-modules"
ORCA = "/usr/bin/orca"
# Orca as its launcher starts it, but one of its own: the launcher refuses to
# start while another Orca of the same user runs, and --replace kills every
# other one, even those of other sessions (another copy of this check, a
# developer's own). This session's Orca minds only itself.
ORCA_IN_THIS_SESSION = f"""
import sys
launcher = {{"__name__": "orca_launcher", "__file__": {ORCA!r}}}
with open({ORCA!r}) as f:
    exec(compile(f.read(), {ORCA!r}, "exec"), launcher)
launcher["otherOrcas"] = lambda: []
sys.argv = ["orca"] + sys.argv[1:]
sys.exit(launcher["main"]())
"""


# ------------------------------------------------------------------ fixture

def write_speech_dispatcher_config(work, spoken):
    """speech-dispatcher's configuration: one output module, the generic one,
    which runs record.sh for each text: espeak-ng synthesises it into a WAV
    file, the module then takes the sound's length, as a real voice does, and
    only a text spoken whole goes to spoken.tsv with its language and voice."""
    conf = os.path.join(work, "speechd")
    os.makedirs(os.path.join(conf, "modules"))
    record = os.path.join(conf, "record.sh")
    with open(record, "w") as f:
        f.write("#!/bin/sh\n"
                "# record.sh LANGUAGE VOICE TEXT\n"
                "# The text is synthesised, then takes as long as its sound\n"
                "# (22050 Hz, 16-bit, mono, after a 44-byte header), as a\n"
                "# real voice does; it counts as heard only once it has been\n"
                "# spoken whole: a text cut short by the next is not heard.\n"
                f"printf '%s' \"$3\" | espeak-ng -v \"$2\" --stdin -w '{work}/last.wav' || exit 1\n"
                f"ms=$(( ($(stat -c %s '{work}/last.wav') - 44) * 1000 / 44100 ))\n"
                "sleep \"$((ms / 1000)).$(printf '%03d' $((ms % 1000)))\"\n"
                f"printf '%s\\t%s\\t%s\\n' \"$1\" \"$2\" \"$3\" >> '{spoken}'\n")
    os.chmod(record, 0o755)
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write('AudioOutputMethod "libao"\n'
                f'LogDir "{work}/speechd-log"\n'
                'LogLevel 3\n'
                'DefaultLanguage "fr"\n'
                'AddModule "record" "sd_generic" "record.conf"\n'
                'DefaultModule record\n')
    with open(os.path.join(conf, "modules", "record.conf"), "w") as f:
        f.write(f'GenericExecuteSynth "{record} \\\'$LANGUAGE\\\' \\\'$VOICE\\\' \\\'$DATA\\\'"\n'
                'GenericCmdDependency "espeak-ng"\n'
                'GenericLanguage "fr" "fr" "utf-8"\n'
                'GenericLanguage "en" "en" "utf-8"\n'
                'AddVoice "fr" "MALE1" "fr"\n'
                'AddVoice "en" "MALE1" "en"\n'
                'DefaultVoice "fr"\n')
    # The module opens an audio output even though espeak-ng writes files:
    # libao's null output, chosen in the home folder speech-dispatcher sees.
    with open(os.path.join(work, "home", ".libao"), "w") as f:
        f.write("default_driver=null\n")
    return conf


# ------------------------------------------------------------------ waiting

def flat(text):
    """A text with its blanks made single."""
    return " ".join(text.split())


def wait_for(what, find, seconds=20):
    end = time.monotonic() + seconds
    while True:
        found = find()
        if found:
            return found
        if time.monotonic() > end:
            raise TimeoutError(f"{what}: not within {seconds} s")
        time.sleep(0.05)


class Speech:
    """What speech-dispatcher's output module was given, line by line."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [tuple(line.rstrip("\n").split("\t", 2)) for line in f if "\t" in line]
        except FileNotFoundError:
            return []

    def texts(self):
        return [t[2] for t in self.lines() if len(t) == 3]

    def mark(self):
        return len(self.lines())

    def since(self, mark):
        return self.texts()[mark:]

    def said_since(self, mark):
        """All said since `mark` as one text: Orca and speech-dispatcher cut
        a text into pieces (at a pause, after a full stop)."""
        return flat(" ".join(self.since(mark)))

    def wait_said(self, mark, want, seconds=15):
        """Waits until a text containing `want` is spoken after `mark`."""
        try:
            return wait_for(f"speech of {want!r}",
                            lambda: [t for t in self.since(mark) if want in t], seconds)
        except TimeoutError:
            return []


# ------------------------------------------------------------------ the session

class Session:
    def __init__(self, work, program):
        self.work = work
        self.program = program
        self.procs = []
        self.env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                  "SPEECHD_ADDRESS", "AT_SPI_BUS_ADDRESS", "LC_ALL", "LANGUAGE"):
            self.env.pop(k, None)
        run = os.path.join(work, "speech-run")
        os.mkdir(run, 0o700)
        for d in ("home", "config", "data", "cache"):
            os.mkdir(os.path.join(work, d))
        self.env.update(HOME=os.path.join(work, "home"),
                        XDG_RUNTIME_DIR=run,
                        XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_DATA_HOME=os.path.join(work, "data"),
                        XDG_CACHE_HOME=os.path.join(work, "cache"),
                        GSETTINGS_BACKEND="memory",
                        NO_AT_BRIDGE="0",
                        LANG="C.UTF-8")
        self.speech = Speech(os.path.join(work, "spoken.tsv"))
        self.socket = os.path.join(run, "speechd.sock")
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + self.socket

    def start(self, args, log, **kw):
        out = open(os.path.join(self.work, log), "w")
        p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def start_accessibility_bus(self):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)

    def start_speech(self):
        conf = write_speech_dispatcher_config(self.work, self.speech.path)
        p = self.start(["speech-dispatcher", "--run-single", "--timeout", "0",
                        "--config-dir", conf, "--socket-path", self.socket,
                        "--module-dir", SPEECHD_MODULES], "speechd.out", env=self.env)
        wait_for("speech-dispatcher's socket",
                 lambda: os.path.exists(self.socket) or p.poll() is not None)
        if p.poll() is not None:
            raise RuntimeError("speech-dispatcher ended: see speechd.out")

    def start_orca(self):
        # A French user's Orca: under the French locale, its messages and
        # role names in French, and its voice set to French.
        french = {"established": True,
                  "family": {"name": "fr", "lang": "fr", "dialect": "", "variant": None}}
        prefs = os.path.join(self.env["XDG_DATA_HOME"], "orca")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump({"general": {},
                       "profiles": {"default": {
                           "profile": ["Default", "default"],
                           "voices": {v: french for v in ("default", "uppercase", "hyperlink",
                                                          "system")},
                           "pronunciations": {}, "keybindings": {}}},
                       "pronunciations": {}, "keybindings": {}}, f)
        env = dict(self.env, LANG="fr_FR.UTF-8", LC_ALL="fr_FR.UTF-8", LANGUAGE="fr")
        self.orca_debug = os.path.join(self.work, "orca-debug.out")
        mark = self.speech.mark()
        self.start([sys.executable, "-c", ORCA_IN_THIS_SESSION, "--debug-file", self.orca_debug],
                   "orca.out", env=env)
        # Orca says that it is on once it listens.
        if not self.speech.wait_said(mark, "", seconds=30):
            raise RuntimeError("Orca said nothing within 30 s: see orca.out")

    def stop_program(self):
        self.app_proc.terminate()
        self.app_proc.wait(timeout=10)

    def start_program(self, folder, *args):
        self.app_proc = self.start([self.program, *args], "program.out", cwd=folder, env=self.env)
        self.window = wait_for("the main window", lambda: self.xdotool(
            "search", "--onlyvisible", "--pid", str(self.app_proc.pid)).split())[0]
        # No window manager: the keyboard focus is given to the window as
        # one would give it.
        self.xdotool("windowfocus", "--sync", self.window)

    def find(self, role, name):
        """A control of the program, found over AT-SPI."""
        import pyatspi

        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is None or app.get_process_id() != self.app_proc.pid:
                    continue
            except Exception:
                continue
            found = pyatspi.findDescendant(
                app, lambda a: a.getRoleName() == role and a.name == name)
            if found is not None:
                return found
        raise Failed(f"no {role} named {name!r} over AT-SPI")

    def checked(self, role, name):
        import pyatspi

        return self.find(role, name).getState().contains(pyatspi.STATE_CHECKED)

    def centre_of(self, role, name):
        """The centre of a control on the screen, as AT-SPI gives it."""
        import pyatspi

        box = self.find(role, name).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x + box.width // 2, box.y + box.height // 2

    def xdotool(self, *args):
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return r.stdout


# ------------------------------------------------------------------ the check

class Failed(Exception):
    pass


class Check:
    """The program driven as a user drives it, and what Orca said."""

    def __init__(self, session):
        self.s = session
        self.failures = []
        self.times = []

    @property
    def speech(self):
        return self.s.speech

    def step(self, what, action, *expected, seconds=10):
        """Does `action`, then waits until every expected text has been
        spoken since (each a text, or a predicate over all that was said)."""
        mark = self.speech.mark()
        started = time.monotonic()
        action()
        tests = [e if callable(e) else (lambda said, e=e: flat(e) in said) for e in expected]
        try:
            wait_for(what, lambda: all(t(self.speech.said_since(mark)) for t in tests), seconds)
        except TimeoutError:
            said = " | ".join(self.speech.since(mark)) or "nothing"
            self.failures.append(f"{what}: expected {list(expected)!r}, Orca said: {said}")
        self.times.append((what, time.monotonic() - started))

    def key(self, *keys):
        return lambda: self.s.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        return lambda: self.s.xdotool("type", "--clearmodifiers", text)

    def focus(self, role, name):
        """Gives a control the focus through AT-SPI."""
        return lambda: self.s.find(role, name).queryComponent().grabFocus()

    def click(self, role, name):
        def press():
            x, y = self.s.centre_of(role, name)
            self.s.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        return press


def mount_point(path):
    path = os.path.realpath(path)
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return path


def photo_folder(work, name, count, real):
    """A folder of `count` photos: copies of the real photos (links where it
    can), or small bitmaps."""
    folder = os.path.join(work, name)
    os.mkdir(folder)
    for i in range(count):
        if real:
            source = real[i % len(real)]
            target = os.path.join(folder, f"p{i:03}{os.path.splitext(source)[1].lower()}")
            try:
                os.link(source, target)
            except OSError:
                shutil.copyfile(source, target)
        else:
            write_bmp(os.path.join(folder, f"p{i:03}.bmp"), 32, 24)
    return folder


def real_photos(work, photos):
    """The real photos of the long passes; without them, one large bitmap
    made here."""
    found = []
    if os.path.isdir(photos):
        found = sorted(os.path.join(photos, n) for n in os.listdir(photos)
                       if n.lower().endswith((".jpg", ".jpeg", ".bmp", ".png")))
    if not found:
        made = os.path.join(work, "large.bmp")
        write_bmp(made, 1600, 1200)
        found = [made]
    return found


def local_copies(work, real):
    """The real photos copied once into the work folder, so that the
    folders of the passes can link to them however many they hold."""
    if not real:
        return real
    folder = os.path.join(work, "originaux")
    os.makedirs(folder, exist_ok=True)
    copies = []
    for source in real:
        copy = os.path.join(folder, os.path.basename(source))
        if not os.path.exists(copy):
            shutil.copyfile(source, copy)
        copies.append(copy)
    return copies


def whole_folder_on(s, c, folder, count):
    """The window restarted on the first photo of `folder`, with Réduire
    tout le répertoire chosen and the focus on Réduire."""
    first = sorted(os.listdir(folder))[0]
    s.stop_program()
    # Started on its first photo, which is said by name with its size.
    c.step(f"the window on the first of {count} photos",
           lambda: s.start_program(folder, first), f"{first}, Taille")
    c.step("Réduire tout le répertoire chosen",
           c.click("radio button", "Réduire tout le répertoire"),
           lambda _: s.checked("radio button", "Réduire tout le répertoire"))
    c.step("Réduire given the focus", c.focus("push button", "Réduire"), "Réduire")


# Photos in the folder stopped: enough that its pass runs for many seconds
# on a fast machine, long after Stop has been announced and pressed.
STOPPED_PASS_PHOTOS = 600


def long_passes(s, c, work, photos):
    """Passes over 20 and 50 real photos and over 100 small ones, started by
    Enter, Space and the mouse, each with its end spoken; then Stop during a
    pass started from the keyboard (the focus is then on Stop). What was
    said meanwhile."""
    real = local_copies(work, real_photos(work, photos))
    said = []
    runs = [(20, real, "Enter", c.key("Return")),
            (100, None, "a click", c.click("push button", "Réduire")),
            (50, real, "Space", c.key("space"))]
    for count, source, how, start in runs:
        folder = photo_folder(work, f"passe{count}", count, source)
        whole_folder_on(s, c, folder, count)
        mark = s.speech.mark()
        c.step(f"{how} on Réduire: a pass over {count} photos", start,
               f"{count} REDUCTIONS EFFECTUEES", seconds=30 + count)
        said += s.speech.since(mark)
    # A pass over many real photos, started by Enter, puts the focus on
    # Stop, and Space on it stops the pass long before its end.
    folder = photo_folder(work, "arret", STOPPED_PASS_PHOTOS, real)
    whole_folder_on(s, c, folder, STOPPED_PASS_PHOTOS)
    mark = s.speech.mark()
    c.step("Enter on Réduire: Stop focused", c.key("Return"), "Stop")
    c.step("Space on Stop", c.key("space"), "Réduction du répertoire arrêtée")
    if "REDUCTIONS EFFECTUEES" in s.speech.said_since(mark):
        c.failures.append("the pass to be stopped ended before Stop was pressed")
    said += s.speech.since(mark)
    return said


def inner(args):
    work = args.inner
    photos = os.path.join(work, "vacances")
    os.mkdir(photos)
    write_bmp(os.path.join(photos, "a.bmp"), 64, 48)
    write_bmp(os.path.join(photos, "b.bmp"), 48, 64)
    write_bmp(os.path.join(photos, "c.bmp"), 64, 64)
    with open(os.path.join(photos, "d.jpg"), "wb") as f:
        f.write(b"not a photo at all")
    for i in range(args.more):
        write_bmp(os.path.join(photos, f"e{i:04}.bmp"), 32, 24)
    written = 3 + args.more
    s = Session(work, os.path.abspath(args.program))
    c = Check(s)
    try:
        c.step("the accessibility bus", s.start_accessibility_bus)
        c.step("speech-dispatcher", s.start_speech)
        c.step("Orca", s.start_orca)
        start = s.speech.mark()

        # The window opens with the focus on the drive list.
        drive = mount_point(photos)
        c.step("the window, the drive list focused", lambda: s.start_program(photos),
               "Lecteur", lambda said: drive in said.split("Lecteur", 1)[-1])
        c.step("Tab to the folder list", c.key("Tab"), "Dossiers", "vacances",
               "Double-clic ou Entrée ouvre un dossier")
        c.step("Tab to the file list", c.key("Tab"), "Photos")
        c.step("Down selects a photo", c.key("Down"), "a.bmp", "Taille")
        c.step("Tab twice to Réduire", c.key("Tab", "Tab"), "Réduire")
        c.step("Enter on Réduire", c.key("Return"), "Réduction 1 effectuée")
        c.step("Space on Réduire", c.key("space"), "Réduction 2 effectuée")
        c.step("a click on Réduire", c.click("push button", "Réduire"), "Réduction 3 effectuée")
        c.step("Tab to the title box", c.key("Tab"), "Nouveau titre",
               lambda said: re.search(r"\bTasmira\b", said.split("Nouveau titre", 1)[-1]))
        c.step("a title that cannot name a file", c.type("a/b"),
               lambda said: re.search(r"\bb\b", said))
        c.step("Shift+Tab back to Réduire", c.key("shift+Tab"), "Réduire")
        c.step("Enter on Réduire", c.key("Return"), "Titre non valide (ni / ni \\, ni . ou ..)")
        c.step("Tab to the title box", c.key("Tab"), "Nouveau titre")
        c.step("a good title", c.key("ctrl+a", "V", "a", "c"),
               lambda said: re.search(r"\bc\b", said))
        # (Orca does not always say an option clicked: only its being
        # chosen is waited for.)
        c.step("a click on Réduire tout le répertoire",
               c.click("radio button", "Réduire tout le répertoire"),
               lambda said: s.checked("radio button", "Réduire tout le répertoire"))
        pass_start = s.speech.mark()
        c.step("a click on Réduire: a pass", c.click("push button", "Réduire"),
               f"{written} REDUCTIONS EFFECTUEES, 1 ECHEC", seconds=20 + args.more)
        c.step("Réduire given the focus", c.focus("push button", "Réduire"), "Réduire")
        c.step("Enter on Réduire: a pass again", c.key("Return"),
               f"{written} REDUCTIONS EFFECTUEES, 1 ECHEC", seconds=20 + args.more)
        during_passes = s.speech.since(pass_start)
        if not args.no_long_passes:
            during_passes += long_passes(s, c, work, args.photos)

        said = s.speech.lines()[start:]
        if args.show:
            for language, voice, text in said:
                print(f"  [{language}/{voice}] {text}")
            for what, took in c.times:
                print(f"  {took:5.1f} s  {what}")
        everything = flat(" ".join(t for _, _, t in said))
        for text, times in [("Réduction 1 effectuée", 1), ("Réduction 2 effectuée", 1),
                            ("Réduction 3 effectuée", 1),
                            ("Titre non valide (ni / ni \\, ni . ou ..)", 1),
                            ("Photo illisible", 2), ("Échec de la réduction 4", 2),
                            (f"{written} REDUCTIONS EFFECTUEES, 1 ECHEC", 2)]:
            n = everything.count(flat(text))
            if n != times:
                c.failures.append(f"{text!r} spoken {n} times, not {times}")
        french = {lang for lang, _, _ in said}
        if french != {"fr"}:
            c.failures.append(f"speech in {sorted(french)}, not only in French (fr)")
        english = [r for r in ("push button", "combo box", "radio button", "check box",
                               "list item", "status bar") if r in everything]
        if english or "bouton" not in everything:
            c.failures.append(f"Orca's role names are not French: {english or 'no bouton'}")
        try:
            with open(s.orca_debug, encoding="utf-8", errors="replace") as f:
                flood = [line.strip() for line in f if "DELUGE" in line or "flood" in line]
        except OSError:
            flood = ["no debug log"]
        if flood:
            c.failures.append(f"Orca was flooded with events: {flood[:3]}")
        sizes = [t for t in during_passes if "Taille" in t]
        if sizes:
            c.failures.append(f"the sizes of a pass spoken: {sizes}")
    finally:
        s.stop_all()
    for f in c.failures:
        print("check_speech: FAILED: " + f)
    if not c.failures:
        print("check_speech: Orca said every result once, in French")
    return 1 if c.failures else 0


def free_display(first, last):
    """Starts Xvfb on the first display of the range that it can take."""
    for n in range(first, last + 1):
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        # Xvfb writes the display's number here once it takes clients, and
        # ends without a word when another server has the display.
        ready, told = os.pipe()
        p = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              "-displayfd", str(told)],
                             pass_fds=(told,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        with os.fdopen(ready) as f:
            number = f.readline().strip()
        if number == str(n):
            return n, p
        p.kill()
        p.wait()
    return None, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(REPO, "build", "src", "tasmira"))
    parser.add_argument("--displays", default="50-59",
                        help="the X display numbers it may take, first-last")
    parser.add_argument("--show", action="store_true", help="print everything spoken")
    parser.add_argument("--more", type=int, default=0,
                        help="that many more photos in the folder, for long passes")
    parser.add_argument("--keep", action="store_true", help="keep the work folder and logs")
    parser.add_argument("--photos", default=os.path.join(REPO, "..", "shared", "photos"),
                        help="the real photos the long passes are made of")
    parser.add_argument("--no-long-passes", action="store_true",
                        help="leave out the passes over 20, 50 and 100 photos")
    parser.add_argument("--inner", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inner:
        sys.exit(inner(args))

    missing = [f"{tool} ({package})" for tool, package in TOOLS.items() if not shutil.which(tool)]
    if missing or not os.path.isdir(SPEECHD_MODULES):
        msg = "check_speech: missing " + ", ".join(missing or ["speech-dispatcher's modules"])
        if os.environ.get("CI") == "true":
            sys.exit(msg + ": tools/setup.sh installs them")
        print(msg + ": skipped")
        sys.exit(SKIP)
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        sys.exit(f"check_speech: no program at {program}: build it first")
    # Without the French locale Orca says its role names in English ("push
    # button"): a French user never hears that.
    locales = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    if not any(name.lower() in ("fr_fr.utf8", "fr_fr.utf-8") for name in locales):
        sys.exit("check_speech: the fr_FR.UTF-8 locale is missing: tools/setup.sh generates it")

    first, last = (int(x) for x in args.displays.split("-"))
    work = tempfile.mkdtemp(prefix="tasmira-speech-")
    started = time.monotonic()
    display, xvfb = free_display(first, last)
    if xvfb is None:
        sys.exit(f"check_speech: no free X display in :{first}-:{last}")
    try:
        env = dict(os.environ, DISPLAY=f":{display}")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
        cmd = ["dbus-run-session", "--", python, os.path.abspath(__file__), "--inner", work,
               "--program", program]
        if args.show:
            cmd.append("--show")
        cmd += ["--more", str(args.more), "--photos", os.path.abspath(args.photos)]
        if args.no_long_passes:
            cmd.append("--no-long-passes")
        status = subprocess.call(cmd, env=env)
    finally:
        xvfb.send_signal(signal.SIGTERM)
        xvfb.wait()
        if args.keep:
            print(f"check_speech: logs in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"check_speech: {time.monotonic() - started:.1f} s")
    sys.exit(status)


if __name__ == "__main__":
    main()
