#!/usr/bin/python3
# A StatusNotifierWatcher of the test's own, on the session bus it is given
# (DBUS_SESSION_BUS_ADDRESS), that fails a program's icon in one way:
#
#   silent     owns the watcher's name and answers nothing at all, as a
#              panel that hangs does
#   deaf       says a host is registered, lists an item of another
#              program's, and never answers RegisterStatusNotifierItem
#   refusing   the same, and answers RegisterStatusNotifierItem with an
#              error
#   hostless   a watcher with no host yet: IsStatusNotifierHostRegistered
#              is false
#
# It writes "ready" on its standard output once it owns the name, and
# "registration from NAME" for each RegisterStatusNotifierItem it gets.
import sys

from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

mode = sys.argv[1]
if mode not in ("silent", "deaf", "refusing", "hostless"):
    sys.exit("unknown mode " + mode)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
unanswered = []  # the calls held for ever


def drop_calls(connection, message, incoming):
    # Every call that comes in is dropped before anything answers it:
    # Introspect and Get among them.
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
        return None
    return message


def call(connection, sender, path, interface, method, parameters, invocation):
    if method == "RegisterStatusNotifierItem":
        print("registration from", sender, flush=True)
        if mode == "deaf":
            unanswered.append(invocation)
        elif mode == "refusing":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "no items are taken here")
        else:
            invocation.return_value(None)
    else:
        invocation.return_value(None)


def get(connection, sender, path, interface, name):
    values = {
        # Another program's item, never the one that asked: one of this
        # process's own.
        "RegisteredStatusNotifierItems": GLib.Variant("as", [connection.get_unique_name() + "/StatusNotifierItem"]),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", mode != "hostless"),
        "ProtocolVersion": GLib.Variant("i", 0),
    }
    return values[name]


if mode == "silent":
    bus.add_filter(drop_calls)
else:
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, call, get, None)
# DBUS_NAME_FLAG_DO_NOT_QUEUE: the name at once, or a failure.
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (NAME, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
if reply.unpack()[0] != 1:
    sys.exit(NAME + " is someone else's")
print("ready", flush=True)
GLib.MainLoop().run()
