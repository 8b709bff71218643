"""What a compositor itself knows of the windows on its desktop, and the
window commands a person gives through it, for the end-to-end tests on
GNOME Shell and KWin. It talks to the compositor over the session bus of the
test's desktop (DBUS_SESSION_BUS_ADDRESS set).

  desktop_probe.py gnome|kwin windows          one JSON line: the normal
                                               windows and dialogs, each with
                                               title, pid, frame [x, y, w, h],
                                               client (the inside, likewise),
                                               minimized, active
  desktop_probe.py gnome|kwin minimize TITLE   minimises the window of that
                                               title, as its title bar button
                                               does, then prints the windows
  desktop_probe.py gnome|kwin activate TITLE   activates it, as a click on it
                                               in the task list or Alt+Tab
                                               does, then prints the windows
  desktop_probe.py gnome eval CODE             one JSON line: the value of
                                               the JavaScript CODE in GNOME
                                               Shell
  desktop_probe.py gnome environment           one JSON line: DISPLAY,
                                               WAYLAND_DISPLAY and XAUTHORITY
                                               as GNOME Shell gives them to
                                               the programs it starts

GNOME Shell runs JavaScript sent to its Eval method (which answers only in
its unsafe mode: the test session turns it on with an extension of its own)
and hands back the value as JSON. KWin runs a script loaded over its Scripting interface; the
script hands its answer back by calling this probe over the bus.
"""
import json
import os
import sys
import tempfile

from gi.repository import Gio, GLib

GNOME_WINDOWS = """
global.get_window_actors().map(a => a.meta_window)
    .filter(w => [Meta.WindowType.NORMAL, Meta.WindowType.DIALOG,
                  Meta.WindowType.MODAL_DIALOG].includes(w.get_window_type()))
    .map(w => { const r = w.get_frame_rect(), c = w.frame_rect_to_client_rect(r);
        return { title: w.get_title(), pid: w.get_pid(), frame: [r.x, r.y, r.width, r.height],
                 client: [c.x, c.y, c.width, c.height],
                 minimized: w.minimized, active: w.has_focus() }; })
"""
GNOME_COMMAND = """
global.get_window_actors().map(a => a.meta_window)
    .filter(w => w.get_title() === %s).forEach(w => w.%s);
"""
GNOME_ENVIRONMENT = """
({ DISPLAY: GLib.getenv('DISPLAY'), WAYLAND_DISPLAY: GLib.getenv('WAYLAND_DISPLAY'),
   XAUTHORITY: GLib.getenv('XAUTHORITY') })
"""

KWIN_SCRIPT = """
const command = %s, title = %s;
// KWin 6 calls its clients windows: windowList() and activeWindow.
const kwin6 = typeof workspace.windowList === "function";
const list = () => (kwin6 ? workspace.windowList() : workspace.clientList());
const active = () => (kwin6 ? workspace.activeWindow : workspace.activeClient);
for (const c of list())
    if (c.caption === title) {
        if (command === "minimize") c.minimized = true;
        if (command === "activate") {
            c.minimized = false;
            if (kwin6) workspace.activeWindow = c; else workspace.activeClient = c;
        }
    }
// KWin 5 calls the inside the buffer's geometry (the frame is drawn apart).
const inside = c => c.clientGeometry || c.bufferGeometry;
const windows = list().filter(c => c.normalWindow || c.dialog).map(c => ({
    title: c.caption, pid: c.pid,
    frame: [c.frameGeometry.x, c.frameGeometry.y, c.frameGeometry.width, c.frameGeometry.height],
    client: [inside(c).x, inside(c).y, inside(c).width, inside(c).height],
    minimized: c.minimized, active: active() === c }));
callDBus("%s", "/probe", "org.kavro.DesktopProbe", "Report", JSON.stringify(windows));
"""
PROBE_INTERFACE = """
<node><interface name="org.kavro.DesktopProbe">
  <method name="Report"><arg type="s" direction="in"/></method>
</interface></node>
"""


def call(bus, service, path, interface, method, args, reply):
    return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def gnome_eval(bus, code):
    ok, result = call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                      GLib.Variant("(s)", (code,)), "(bs)")
    if not ok:
        sys.exit(f"desktop_probe: GNOME Shell's Eval failed: {result}")
    return result


def gnome(bus, command, title):
    if command == "eval":
        return json.loads(gnome_eval(bus, title) or "null")
    if command == "environment":
        return json.loads(gnome_eval(bus, GNOME_ENVIRONMENT))
    if command in ("minimize", "activate"):
        action = "minimize()" if command == "minimize" else "activate(global.get_current_time())"
        gnome_eval(bus, GNOME_COMMAND % (json.dumps(title), action))
    return json.loads(gnome_eval(bus, GNOME_WINDOWS))


def kwin(bus, command, title):
    # The script's answer comes as a call to this probe, under a name of its own.
    loop = GLib.MainLoop()
    answer = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        answer.append(params.unpack()[0])
        invocation.return_value(None)
        loop.quit()

    node = Gio.DBusNodeInfo.new_for_xml(PROBE_INTERFACE)
    bus.register_object("/probe", node.interfaces[0], on_call, None, None)
    name = f"org.kavro.DesktopProbe.p{os.getpid()}"
    call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
         GLib.Variant("(su)", (name, 4)), "(u)")

    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
        script.write(KWIN_SCRIPT % (json.dumps(command), json.dumps(title), name))
    plugin = f"kavro-probe-{os.getpid()}"
    try:
        (number,) = call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                         GLib.Variant("(ss)", (script.name, plugin)), "(i)")
        if number < 0:
            sys.exit("desktop_probe: KWin did not load the script")
        # KWin 5 names a loaded script's object by its number alone, KWin 6 under /Scripting.
        try:
            call(bus, "org.kde.KWin", f"/{number}", "org.kde.kwin.Script", "run", None, "()")
        except GLib.Error:
            call(bus, "org.kde.KWin", f"/Scripting/Script{number}", "org.kde.kwin.Script", "run", None, "()")
        GLib.timeout_add(10000, loop.quit)
        loop.run()
        call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
             GLib.Variant("(s)", (plugin,)), "(b)")
    finally:
        os.unlink(script.name)
    if not answer:
        sys.exit("desktop_probe: KWin's script gave no answer")
    return json.loads(answer[0])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    desktop, command = sys.argv[1], sys.argv[2]
    title = sys.argv[3] if len(sys.argv) > 3 else ""   # or the code to evaluate
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    result = (gnome if desktop == "gnome" else kwin)(bus, command, title)
    print(json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
