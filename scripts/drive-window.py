#!/usr/bin/python3
# Drives the real window end to end through the accessibility bus, as a screen reader user
# would: add a generated tree through the folder picker, scan it, export the groups as CSV through
# the save dialog, keep the newest copy of each group, move the rest to the trash, answer the
# question box, then check on disk that the CSV lists every group, that every group kept a copy
# and that each moved file sits in the private trash with a valid .trashinfo beside it. With
# GONE_BEFORE_MOVE=1 the copy the first group keeps is removed (from this run's own tree) after
# the ticks and before the move: that group's ticked copies must stay.
#
# Run it through scripts/drive-window.sh, which gives it a display, a session bus and the
# accessibility bus; it needs Debian's python3-pyatspi (run with /usr/bin/python3).
#
#   drive-window.py PROGRAM ASSETS OUT LANG THEME
#
# PROGRAM is the built window program; it is copied into a private folder with its own data/
# folder, so the settings it reads and writes are its own. Screenshots go to OUT.
import csv
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

program, assets, out, lang, theme = sys.argv[1:6]

# Texts of the controls the user reaches, by language (Alt-shortcut marks are not part of an
# accessible name).
TEXTS = {
    "en": {
        "scan": "Scan",
        "add": "Add folder...",
        "newest": "the newest",
        "recycle": "Move selected to Recycle Bin",
        "yes": ["Yes", "&Yes"],
        "done": "Scanned ",
        "moved": "Moved ",
        "selected": "Selected: 3 file(s)",
        "changed": "2 file(s) were left in place",
        "tabs": ["Largest files", "Folder sizes", "Duplicates"],
        "export": "Export CSV",
        "saved": "Saved: ",
    },
    "ar": {
        "scan": "ابدأ الفحص",
        "add": "إضافة مجلد...",
        "newest": "الأحدث",
        "recycle": "نقل المحدد لسلة المحذوفات",
        "yes": ["نعم", "&نعم", "Yes", "&Yes"],
        "done": "تم فحص ",
        "moved": "تم نقل ",
        "selected": "المحدد: 3 ملف",
        "changed": "2 ملف فضلوا مكانهم",
        "tabs": ["أكبر الملفات", "حجم المجلدات", "الملفات المكررة"],
        "export": "تصدير CSV",
        "saved": "تم الحفظ: ",
    },
}[lang]

failures = []


def fail(message):
    failures.append(message)
    print("FAULT: " + message, flush=True)


work = tempfile.mkdtemp(prefix="drive-window-")
home = os.path.join(work, "home")
data_home = os.path.join(home, ".local", "share")
os.makedirs(data_home)
app_dir = os.path.join(work, "app")
os.makedirs(os.path.join(app_dir, "data"))
shutil.copy(program, app_dir)
# On Linux the window is a module beside the executable, loaded from the executable's folder.
window_module = os.path.join(os.path.dirname(program), "libostrel_window.so")
if os.path.exists(window_module):
    shutil.copy(window_module, app_dir)
shutil.copytree(assets, os.path.join(app_dir, "assets"))

# The tree: two groups with distinct dates (one of them with a name that needs escaping in
# the trash note), and a file with no copy.
# TREE_BASE puts the tree on another file system (a tmpfs mounted for the run, say), so that the
# moves go to that volume's own trash.
tree_base = os.environ.get("TREE_BASE") or work
tree = os.path.join(tempfile.mkdtemp(prefix="drive-tree-", dir=tree_base), "Photos 2024")
MiB = 1024 * 1024


def make(relative, content, age_days):
    path = os.path.join(tree, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    stamp = time.time() - age_days * 86400
    os.utime(path, (stamp, stamp))
    return path


photo = os.urandom(2 * MiB)
video = os.urandom(3 * MiB)
groups = [
    [
        make("Trip/IMG_001.jpg", photo, 30),
        make("Backup/Trip/IMG_001.jpg", photo, 10),
        make("Old/صورة 100%.jpg", photo, 50),
    ],
    [make("Videos/clip.mp4", video, 5), make("Backup/clip #2.mp4", video, 7)],
]
unique = make("Notes/alone.bin", os.urandom(2 * MiB), 1)
# PAIRS adds that many small pairs, enough for a move long enough to show its progress window.
pairs = int(os.environ.get("PAIRS", "0"))
for i in range(pairs):
    small = os.urandom(1000 + i)
    groups.append([make("Many/%04d.dat" % i, small, 3), make("Many/copy/%04d.dat" % i, small, 2)])
newest = [min(g, key=lambda p: time.time() - os.stat(p).st_mtime) for g in groups]
digests = {p: hashlib.sha256(open(p, "rb").read()).hexdigest() for g in groups for p in g}

with open(os.path.join(app_dir, "data", "settings.json"), "w", encoding="utf-8") as f:
    f.write(
        '{\n  "language": "%s",\n  "theme": "%s",\n  "roots": [],\n'
        '  "min_mb": %s\n}' % (lang, theme, "0.0" if pairs else "1.0")
    )

env = dict(os.environ)
env.update(
    HOME=home,
    XDG_DATA_HOME=data_home,
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
    QT_ACCESSIBILITY="1",
    QT_QPA_PLATFORM="xcb",
)
app = subprocess.Popen(
    [os.path.join(app_dir, os.path.basename(program))],
    env=env,
    stdout=subprocess.DEVNULL,
    stderr=open(os.path.join(work, "stderr"), "w"),
)

import pyatspi  # noqa: E402  (after the bus is up)


def shoot(name):
    os.makedirs(out, exist_ok=True)
    subprocess.run(
        ["import", "-window", "root", os.path.join(out, "%s-%s-%s.png" % (lang, theme, name))],
        check=False,
    )


def walk(acc, depth=0):
    yield acc
    if depth > 40:
        return
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(min(count, 500)):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == app.pid:
                return a
        except Exception:
            pass
    return None


def wait_for(what, seconds, find):
    end = time.time() + seconds
    while time.time() < end:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    fail("waited %d s for %s" % (seconds, what))
    return None


def first(matches):
    """A finder of the window's first accessible that `matches` accepts; one that has gone
    while being looked at is passed over."""

    def find():
        a = application()
        if a is None:
            return None
        for acc in walk(a):
            try:
                if matches(acc):
                    return acc
            except Exception:
                pass
        return None

    return find


def named(role, name):
    return first(lambda acc: acc.getRole() == role and acc.name.replace("&", "") == name)


def label_starting(prefix):
    return first(lambda acc: acc.getRole() == pyatspi.ROLE_LABEL and acc.name.startswith(prefix))


def press(acc):
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def sensitive(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


try:
    scan = wait_for("the Scan button", 30, named(pyatspi.ROLE_PUSH_BUTTON, TEXTS["scan"]))
    if scan is None:
        raise SystemExit(1)
    time.sleep(0.5)
    shoot("1-start")

    # The folder goes in through the folder picker: its path typed into the picker's one
    # editable line, then its default button (Choose) pressed.
    press(named(pyatspi.ROLE_PUSH_BUTTON, TEXTS["add"])())

    def picker_line():
        a = application()
        for acc in walk(a) if a is not None else []:
            try:
                if acc.getRole() == pyatspi.ROLE_TEXT and acc.getState().contains(
                    pyatspi.STATE_EDITABLE
                ):
                    dialog = acc
                    while dialog is not None and dialog.getRole() != pyatspi.ROLE_DIALOG:
                        dialog = dialog.parent
                    if dialog is not None:
                        return acc, dialog
            except Exception:
                pass
        return None

    found = wait_for("the folder picker", 10, picker_line)
    if found is None:
        raise SystemExit(1)
    line, dialog = found
    time.sleep(0.5)
    shoot("1b-picker")
    line.queryEditableText().setTextContents(tree)
    time.sleep(0.3)
    choose = [
        acc
        for acc in walk(dialog)
        if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and acc.getState().contains(pyatspi.STATE_IS_DEFAULT)
    ]
    if not choose:
        fail("the folder picker has no default button on the bus")
        raise SystemExit(1)
    press(choose[0])

    def listed():
        a = application()
        for acc in walk(a) if a is not None else []:
            try:
                if acc.getRole() == pyatspi.ROLE_LIST and any(
                    acc.getChildAtIndex(i).name == tree for i in range(acc.childCount)
                ):
                    return acc
            except Exception:
                pass
        return None

    if wait_for("the picked folder in the folder list", 10, listed) is None:
        raise SystemExit(1)
    with open(os.path.join(app_dir, "data", "settings.json"), encoding="utf-8") as f:
        if tree not in f.read():
            fail("the picked folder was not saved in settings.json")
    press(scan)
    done = wait_for("the scan summary", 60, label_starting(TEXTS["done"]))
    if done is None:
        raise SystemExit(1)
    print("summary: " + done.name, flush=True)
    time.sleep(0.5)
    shoot("2-scanned")
    for n, tab in enumerate(TEXTS["tabs"]):
        page = named(pyatspi.ROLE_PAGE_TAB, tab)()
        if page is None:
            fail("no tab named %s on the bus" % tab)
            continue
        press(page)
        time.sleep(0.5)
        if n < 2:
            shoot("2%s-tab" % "ab"[n])

    # The groups go out as CSV through the save dialog: its file name line set to a path of
    # this run's own, then its default button (Save) pressed.
    press(named(pyatspi.ROLE_PUSH_BUTTON, TEXTS["export"])())
    found = wait_for("the save dialog", 10, picker_line)
    if found is None:
        raise SystemExit(1)
    line, dialog = found
    exported = os.path.join(work, "exported groups.csv")
    line.queryEditableText().setTextContents(exported)
    time.sleep(0.3)
    save = [
        acc
        for acc in walk(dialog)
        if acc.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and acc.getState().contains(pyatspi.STATE_IS_DEFAULT)
    ]
    if not save:
        fail("the save dialog has no default button on the bus")
        raise SystemExit(1)
    press(save[0])
    if wait_for("the saved line", 10, label_starting(TEXTS["saved"])) is not None:
        with open(exported, encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        if not rows or rows[0] != ["group", "path", "size", "modified"]:
            fail("the CSV export has no header: %r" % rows[:1])
        else:
            listed = {}
            for row in rows[1:]:
                listed.setdefault(row[0], []).append((row[1], int(row[2])))
            want = sorted(sorted((p, os.stat(p).st_size) for p in g) for g in groups)
            have = sorted(sorted(members) for members in listed.values())
            if have != want:
                fail("the CSV export lists %r, expected %r" % (have, want))

    keep = named(pyatspi.ROLE_PUSH_BUTTON, TEXTS["newest"])()
    if keep is None:
        fail("no keep-newest button on the bus")
        raise SystemExit(1)
    press(keep)
    expected = TEXTS["selected"].replace("3", str(3 + pairs))
    selection = wait_for("the selection line", 10, label_starting(expected))
    if selection is not None:
        print("selection: " + selection.name, flush=True)
    time.sleep(0.5)
    shoot("3-ticked")

    recycle = named(pyatspi.ROLE_PUSH_BUTTON, TEXTS["recycle"])()
    if recycle is None or not sensitive(recycle):
        fail("the move button is missing or disabled after keep-newest")
        raise SystemExit(1)
    gone_before_move = os.environ.get("GONE_BEFORE_MOVE") == "1"
    if gone_before_move:
        os.remove(newest[0])
    press(recycle)

    def yes_button():
        for name in TEXTS["yes"]:
            b = named(pyatspi.ROLE_PUSH_BUTTON, name.replace("&", ""))()
            if b is not None:
                return b
        return None

    yes = wait_for("the question box's Yes button", 10, yes_button)
    if yes is None:
        a = application()
        names = [(x.getRoleName(), x.name) for x in walk(a) if x.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        print("buttons on the bus: %r" % names, flush=True)
        raise SystemExit(1)
    time.sleep(0.5)
    shoot("4-question")
    press(yes)
    if pairs > 200:
        time.sleep(0.3)
        shoot("4b-moving")
    moved = wait_for("the moved line", 60 + pairs // 10, label_starting(TEXTS["moved"]))
    if moved is not None:
        print("after the move: " + moved.name, flush=True)
        if gone_before_move and TEXTS["changed"] not in moved.name:
            fail("no line says the changed group was left in place: %r" % moved.name)
    time.sleep(0.5)
    shoot("5-moved")
finally:
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()

# On disk: every group kept its newest copy (and only that one), the unique file is untouched,
# and every moved file is in the private trash, same bytes, with a note naming where it was.
held = [groups[0]] if gone_before_move else []
for group, keep in zip(groups, newest):
    if group in held:
        for p in group:
            if p != keep and not os.path.exists(p):
                fail("%s left although the copy that was to stay was gone" % p)
        continue
    if not os.path.exists(keep):
        fail("the newest copy %s is gone" % keep)
    for p in group:
        if p != keep and os.path.exists(p):
            fail("%s was not moved" % p)
if not os.path.exists(unique):
    fail("the file without a copy is gone")

def top_of(path):
    path = os.path.realpath(path)
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return path


# The home trash holds absolute paths; a volume's own trash holds them below its top folder.
trashes = [(os.path.join(data_home, "Trash"), "")]
if tree_base != work:
    trashes.append((os.path.join(top_of(tree), ".Trash-%d" % os.getuid()), top_of(tree)))
notes = {}
for trash, top in trashes:
    trash_info = os.path.join(trash, "info")
    if not os.path.isdir(trash_info):
        continue
    for name in os.listdir(trash_info):
        with open(os.path.join(trash_info, name), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if not name.endswith(".trashinfo") or not lines or lines[0] != "[Trash Info]":
            fail("bad trash note %s: %r" % (name, lines))
            continue
        fields = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        try:
            time.strptime(fields.get("DeletionDate", ""), "%Y-%m-%dT%H:%M:%S")
        except ValueError:
            fail("bad DeletionDate in %s: %r" % (name, fields.get("DeletionDate")))
        original = urllib.parse.unquote(fields.get("Path", ""))
        if top and not original.startswith("/"):
            original = os.path.join(top, original)
        notes[original] = os.path.join(trash, "files", name[: -len(".trashinfo")])
for group, keep in zip(groups, newest):
    for p in group:
        if p == keep or group in held:
            continue
        if p not in notes:
            fail("no trash note names %s (notes: %r)" % (p, sorted(notes)))
            continue
        landed = notes[p]
        if not os.path.isfile(landed):
            fail("%s is not in the trash's files folder" % landed)
        elif hashlib.sha256(open(landed, "rb").read()).hexdigest() != digests[p]:
            fail("%s in the trash does not hold the moved bytes" % landed)
expected_notes = sum(len(g) - 1 for g in groups if g not in held)
if len(notes) != expected_notes:
    fail("the trash holds %d notes, expected %d" % (len(notes), expected_notes))

with open(os.path.join(work, "stderr"), encoding="utf-8", errors="replace") as f:
    errors = f.read().strip()
if errors:
    print("the program's standard error:\n" + errors, flush=True)
shutil.rmtree(work)
if tree_base != work:
    shutil.rmtree(os.path.dirname(tree))
print("%s %s: %s" % (lang, theme, "FAILED" if failures else "ok"), flush=True)
sys.exit(1 if failures else 0)
