#!/usr/bin/python3
# What assistive technology reads of a program, through AT-SPI as a screen
# reader does (Debian's python3-pyatspi).
#
#   atspi_tree.py tree PID     the program's tree of accessible objects, once
#                              the program is on the accessibility bus
#   atspi_tree.py events PID   what a screen reader hears of the program as it
#                              happens, until ended; "listening" first: each
#                              object that takes the focus, each window that
#                              is activated or deactivated
#
# One object a line, tab-separated: depth, role, name, states (space-separated,
# sorted). Depth 0 is the application. The listener gives depth 0, after the
# event's name and a tab: "focus", "window:activate", "window:deactivate".
# The role is its constant, ROLE_PUSH_BUTTON say: the role's number is what
# AT-SPI keeps from version to version, while the name it gives a role may
# change ("push button" until 2.46, "button" since).
import signal
import sys
import time

import pyatspi


def line(accessible, depth):
    states = sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates())
    name = (accessible.name or "").replace("\t", " ").replace("\n", " ")
    role = str(pyatspi.Role(int(accessible.getRole())))
    return "%d\t%s\t%s\t%s" % (depth, role, name, " ".join(states))


def walk(accessible, depth, out):
    out.append(line(accessible, depth))
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def application(pid, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "events"):
        sys.exit("usage: atspi_tree.py tree|events PID")
    pid = int(sys.argv[2])
    app = application(pid, 10)
    if app is None:
        sys.exit("process %d is not on the accessibility bus" % pid)
    if sys.argv[1] == "tree":
        out = []
        walk(app, 0, out)
        print("\n".join(out), flush=True)
        return

    def heard(event):
        try:
            if event.source.get_process_id() != pid:
                return
            if event.type.startswith("object:state-changed:focused"):
                if not event.detail1:
                    return
                name = "focus"
            else:
                name = str(event.type).rstrip(":")
            print("%s\t%s" % (name, line(event.source, 0)), flush=True)
        except Exception as e:  # an object gone before it could be read
            print("unreadable %s event: %s" % (event.type, e), file=sys.stderr, flush=True)

    pyatspi.Registry.registerEventListener(
        heard, "object:state-changed:focused", "window:activate", "window:deactivate")
    # The registry tells the program of the new listener (which it asks
    # for before it sends focus events) before it answers our registration;
    # a call to the program afterwards returns once the program has heard.
    try:
        app.getAttributes()
    except Exception:
        pass
    print("listening", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
    pyatspi.Registry.start()


main()
