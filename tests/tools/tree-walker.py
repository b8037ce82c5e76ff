#!/usr/bin/python3
"""An assistive technology as slow as a screen reader, for tests/screen-reader-session.sh.

  tree-walker.py READY_FILE [FOCUS_LOG]

Listens on the accessibility bus for the events a screen reader follows (windows activated
and deactivated, focus and state changes, children added and removed) and, one event at a
time, walks the tree of the window the event came from: for each object its name, role and
states, then its children, each a blocking call that the application answers from its event
loop. Like a screen reader, it is still busy with one event when the next ones come, asks
about objects that are already gone, and holds the application's answers back while the
window manager moves the focus. Writes READY_FILE once it listens; runs until it is ended.
With FOCUS_LOG, appends to it the object path of each focus event as it is heard, one a line,
which is the object a screen reader speaks when the key's events are done.

Runs with the system's Python, which has the D-Bus and GLib bindings (python3-dbus,
python3-gi).
"""
import os
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

EVENTS = ("window:", "focus:", "object:state-changed:", "object:children-changed:")
ACCESSIBLE = "org.a11y.atspi.Accessible"
# A walk reads at most this many objects, the window's visible part and more; arbitrary, in
# the range of what a screen reader reads when a window comes.
MOST_OBJECTS = 400
# Calls on a window that went away fail at once; one that hangs ends the walk after this.
CALL_TIMEOUT_SECONDS = 2.0


def accessibility_bus():
    session = dbus.SessionBus()
    launcher = session.get_object("org.a11y.Bus", "/org/a11y/bus")
    address = launcher.GetAddress(dbus_interface="org.a11y.Bus")
    return dbus.bus.BusConnection(address)


class Walker:
    def __init__(self, bus, focus_log=None):
        self.bus = bus
        self.focus_log = focus_log
        self.queue = []
        self.walking = False

    def listen(self):
        registry = self.bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
        for event in EVENTS:
            registry.RegisterEvent(event, dbus.Array([], signature="s"), "",
                                   dbus_interface="org.a11y.atspi.Registry", signature="sass")
        self.bus.add_signal_receiver(self.heard, sender_keyword="sender", path_keyword="path",
                                     interface_keyword="interface", member_keyword="member")

    def heard(self, *arguments, sender=None, path=None, interface=None, member=None):
        if not interface or not interface.startswith("org.a11y.atspi.Event.") or not sender:
            return
        if self.focus_log is not None and interface == "org.a11y.atspi.Event.Focus":
            self.focus_log.write(path + "\n")
            self.focus_log.flush()
        self.queue.append((sender, path))
        if not self.walking:
            self.walking = True
            GLib.idle_add(self.walk_next)

    def walk_next(self):
        if not self.queue:
            self.walking = False
            return False
        sender, path = self.queue.pop(0)
        try:
            self.walk(sender, self.window_of(sender, path))
        except dbus.DBusException:
            pass  # the object or the application went away meanwhile, as a screen reader finds
        return True

    def call(self, sender, path, interface, method, *arguments):
        target = self.bus.get_object(sender, path, introspect=False)
        return getattr(target, method)(*arguments, dbus_interface=interface, timeout=CALL_TIMEOUT_SECONDS)

    def window_of(self, sender, path):
        # Up the parents to the one below the application, as a screen reader finds the window
        # an event belongs to.
        for _ in range(64):
            parent = self.call(sender, path, "org.freedesktop.DBus.Properties", "Get", ACCESSIBLE, "Parent")
            parent_path = str(parent[1])
            if parent_path.endswith("/root") or parent_path.endswith("/null"):
                return path
            path = parent_path
        return path

    def walk(self, sender, root):
        pending = [root]
        seen = 0
        while pending and seen < MOST_OBJECTS:
            path = pending.pop(0)
            seen += 1
            self.call(sender, path, "org.freedesktop.DBus.Properties", "Get", ACCESSIBLE, "Name")
            self.call(sender, path, ACCESSIBLE, "GetRole")
            self.call(sender, path, ACCESSIBLE, "GetState")
            for child in self.call(sender, path, ACCESSIBLE, "GetChildren"):
                pending.append(str(child[1]))


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: tree-walker.py READY_FILE [FOCUS_LOG]", file=sys.stderr)
        return 2
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    focus_log = open(sys.argv[2], "a", encoding="utf-8") if len(sys.argv) == 3 else None
    walker = Walker(accessibility_bus(), focus_log)
    walker.listen()
    with open(sys.argv[1] + ".part", "w") as ready:
        ready.write("listening\n")
    os.rename(sys.argv[1] + ".part", sys.argv[1])
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
