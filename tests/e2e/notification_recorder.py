"""A desktop notification service for the tests: owns org.freedesktop.Notifications on the
session bus it is given (DBUS_SESSION_BUS_ADDRESS), answers as a notification server does and
writes every Notify call as one JSON line to the file named by its first argument, and every
GetCapabilities call as one line to that file's name with ".capabilities" added. With the
argument --body-markup it lists "body-markup" among its capabilities, as a server does that
renders markup in the body; without it, it does not. A test "clicks" a notification with the
method Click(u id) of org.quillmark.test.Recorder, which emits ActionInvoked(id, "default") as
a server does when the user clicks one.

Runs with the system's Python and its GObject bindings (Debian: python3-gi); prints "ready"
once it owns the name.
"""

import json
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.quillmark.test.Recorder">
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

PATH = "/org/freedesktop/Notifications"


def main() -> int:
    log_path = sys.argv[1]
    capabilities = ["actions", "body"] + (["body-markup"] if "--body-markup" in sys.argv[2:] else [])
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state = {"next": 0}
    loop = GLib.MainLoop()

    def call(conn, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "Notify":
            state["next"] += 1
            app_name, replaces, icon, summary, body, actions, hints, timeout = args
            hints = {k: (v if isinstance(v, (str, int, bool, float)) else str(v)) for k, v in hints.items()}
            with open(log_path, "a") as log:
                log.write(json.dumps({"id": state["next"], "app_name": app_name, "app_icon": icon,
                                      "summary": summary, "body": body, "actions": actions,
                                      "hints": hints, "sender": sender}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (state["next"],)))
        elif method == "CloseNotification":
            invocation.return_value(None)
            conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "NotificationClosed",
                             GLib.Variant("(uu)", (args[0], 3)))
        elif method == "GetCapabilities":
            with open(log_path + ".capabilities", "a") as log:
                log.write(json.dumps({"sender": sender}) + "\n")
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "quillmark", "1", "1.2")))
        elif method == "Click":
            conn.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                             GLib.Variant("(us)", (args[0], "default")))
            invocation.return_value(None)

    for interface in node.interfaces:
        bus.register_object(PATH, interface, call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("name lost", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
