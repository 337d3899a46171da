"""Reads the book list of a running Vellumark over AT-SPI (run by
atspi-rows.sh): each row's name and description, the description changes
announced while Start runs, and the rows afterwards."""
import sys
import time

import pyatspi
from gi.repository import GLib


def find(acc, test, depth=0):
    if acc is None or depth > 30:
        return None
    try:
        if test(acc):
            return acc
        for i in range(acc.childCount):
            hit = find(acc.getChildAtIndex(i), test, depth + 1)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name and app.name.startswith("vellumark"):
                return app
        time.sleep(0.2)
    return None


def rows(book_list):
    out = []
    for i in range(book_list.childCount):
        row = book_list.getChildAtIndex(i)
        out.append((row.getRoleName(), row.name, row.description))
    return out


def show(title, items):
    print(title)
    for role, name, description in items:
        print(f"  [{role}] {name!r}: {description!r}")


def main():
    app = application()
    if app is None:
        print("the program did not appear on the accessibility bus")
        return 1
    book_list = None
    for _ in range(150):
        book_list = find(app, lambda a: a.getRole() == pyatspi.ROLE_LIST and a.name)
        if book_list is not None and book_list.childCount > 0:
            break
        time.sleep(0.2)
    if book_list is None:
        print("no book list")
        return 1
    time.sleep(1)
    print(f"list: {book_list.name!r}: {book_list.description!r}")
    show("before the run:", rows(book_list))

    start_name = sys.argv[1] if len(sys.argv) > 1 else "Start"
    start = find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == start_name)
    if start is None:
        print(f"no button named {start_name!r}")
        return 1

    def heard(event):
        source = event.source
        if source is not None and source.getRole() == pyatspi.ROLE_LIST_ITEM:
            print(f"  announced: {source.name!r}: {source.description!r}")

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-description")

    def press():
        print("pressing Start:")
        start.queryAction().doAction(0)
        return False

    deadline = time.time() + 120

    def done():
        current = rows(book_list)
        finished = all(d and "…" not in d and "..." not in d for _, _, d in current)
        if finished or time.time() > deadline:
            pyatspi.Registry.stop()
            return False
        return True

    GLib.timeout_add(500, press)
    GLib.timeout_add(1500, done)
    pyatspi.Registry.start()
    show("after the run:", rows(book_list))
    return 0


sys.exit(main())
