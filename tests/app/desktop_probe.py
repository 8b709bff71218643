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

and the hands and eyes of a person at GNOME Shell's seat (each prints true):
  desktop_probe.py gnome key KEYS              keys as xdotool names them
                                               ("Return", "ctrl+a"), pressed
                                               in turn, let go in reverse
  desktop_probe.py gnome keydown|keyup KEY     one key pressed, or let go
  desktop_probe.py gnome type TEXT             typed a character at a time
  desktop_probe.py gnome move X Y              the pointer moved there
  desktop_probe.py gnome click X Y BUTTON      moved there, pressed, let go
  desktop_probe.py gnome screenshot PATH       the screen saved there as PNG

GNOME Shell runs JavaScript sent to its Eval method (which answers only in
its unsafe mode: the test session turns it on with an extension of its own)
and hands back the value as JSON. Keys and the pointer are virtual input
devices of GNOME Shell's own seat, as its on-screen keyboard and remote
desktop have them: the events come into the compositor as a keyboard's and
a mouse's would, and the compositor gives each key a keycode and the
modifiers its character needs. Screenshots are GNOME Shell's own (its
Screenshot interface, open to every caller in unsafe mode).

KWin runs a script loaded over its Scripting interface; the script hands its
answer back by calling this probe over the bus.
"""
import json
import os
import sys
import tempfile
import time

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


# One event of the seat's virtual devices, made once and kept on the shell's
# global object: [key, pressed], the key a keysym's name or a character's
# code point, or ["move", [x, y]] or ["button", [button, pressed]]. Its
# answer is where the pointer is.
GNOME_SEAT = """
(() => {
    const C = imports.gi.Clutter;
    const seat = C.get_default_backend().get_default_seat();
    global.kavroKeyboard ??= seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE);
    global.kavroPointer ??= seat.create_virtual_device(C.InputDeviceType.POINTER_DEVICE);
    const [what, how] = %s, now = GLib.get_monotonic_time();
    if (what === "move") {
        global.kavroPointer.notify_absolute_motion(now, how[0], how[1]);
    } else if (what === "button") {
        global.kavroPointer.notify_button(now, how[0], how[1] ? C.ButtonState.PRESSED : C.ButtonState.RELEASED);
    } else {
        const keyval = typeof what === "number" ? C.unicode_to_keysym(what) : C["KEY_" + what];
        if (keyval === undefined)
            throw new Error("no key is named " + what);
        global.kavroKeyboard.notify_keyval(now, keyval, how ? C.KeyState.PRESSED : C.KeyState.RELEASED);
    }
    return global.get_pointer().slice(0, 2);
})()
"""
# xdotool's names of the modifiers, as keysyms.
MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}
PAUSE = 0.025   # seconds between two key events, as the X tests type


def key_name(name):
    return MODIFIERS.get(name, name)


def gnome_seat(bus, events):
    """The events one after another, a typist's pause between two (a key let
    go at the moment it went down came out without its Shift on GNOME Shell
    48); the pointer's place afterwards."""
    for i, event in enumerate(events):
        if i:
            time.sleep(PAUSE)
        where = json.loads(gnome_eval(bus, GNOME_SEAT % json.dumps(event)))
    return where


def gnome_input(bus, command, args):
    if command == "key":
        keys = [key_name(k) for k in args[0].split("+")]
        gnome_seat(bus, [[k, True] for k in keys] + [[k, False] for k in reversed(keys)])
    elif command in ("keydown", "keyup"):
        gnome_seat(bus, [[key_name(args[0]), command == "keydown"]])
    elif command == "type":
        for character in args[0]:
            gnome_seat(bus, [[ord(character), True], [ord(character), False]])
            time.sleep(PAUSE)
    elif command in ("move", "click"):
        x, y = int(args[0]), int(args[1])
        deadline = time.monotonic() + 10
        while gnome_seat(bus, [["move", [x, y]]]) != [x, y]:
            if time.monotonic() > deadline:
                sys.exit(f"desktop_probe: the pointer never came to {x},{y}")
            time.sleep(0.05)
        if command == "click":
            button = int(args[2])
            gnome_seat(bus, [["button", [button, True]], ["button", [button, False]]])
    elif command == "screenshot":
        ok, _ = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                     "Screenshot", GLib.Variant("(bbs)", (False, False, os.path.abspath(args[0]))), "(bs)")
        if not ok:
            sys.exit("desktop_probe: GNOME Shell took no screenshot")
    return True


def call(bus, service, path, interface, method, args, reply):
    return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()


def gnome_eval(bus, code):
    ok, result = call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                      GLib.Variant("(s)", (code,)), "(bs)")
    if not ok:
        sys.exit(f"desktop_probe: GNOME Shell's Eval failed: {result}")
    return result


def gnome(bus, command, args):
    title = args[0] if args else ""   # or the code to evaluate
    if command in ("key", "keydown", "keyup", "type", "move", "click", "screenshot"):
        return gnome_input(bus, command, args)
    if command == "eval":
        return json.loads(gnome_eval(bus, title) or "null")
    if command == "environment":
        return json.loads(gnome_eval(bus, GNOME_ENVIRONMENT))
    if command in ("minimize", "activate"):
        action = "minimize()" if command == "minimize" else "activate(global.get_current_time())"
        gnome_eval(bus, GNOME_COMMAND % (json.dumps(title), action))
    return json.loads(gnome_eval(bus, GNOME_WINDOWS))


def kwin(bus, command, args):
    title = args[0] if args else ""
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
    desktop, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    result = (gnome if desktop == "gnome" else kwin)(bus, command, args)
    print(json.dumps(result, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
