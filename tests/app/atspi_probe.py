"""What a screen reader learns about a running program over the AT-SPI
accessibility bus, printed as one JSON object a line for the end-to-end tests.
It runs in the test's own desktop session (DISPLAY and the session bus set,
the accessibility bus started) and reads the program of one process id.

  atspi_probe.py check            exits 0 when AT-SPI can be used from Python
  atspi_probe.py controls PID     every object of PID's windows: role, name,
                                  the names of the objects labelling it, its
                                  rectangle in its window [x, y, width, height]
  atspi_probe.py state PID        one line: PID's windows on screen (role,
                                  name, active, size), the control that has
                                  the keyboard focus (role, name, and the
                                  text of a text field) and the
                                  combo boxes whose list is open (names)
  atspi_probe.py menu PID         "ready", then the items of the first popup
                                  menu PID shows: role, name, enabled
  atspi_probe.py names PID        "ready", then every name change of a table
                                  cell of PID: row, column, the new name; until
                                  standard input closes
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def emit(**fields):
    print(json.dumps(fields, ensure_ascii=False), flush=True)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    sys.exit(f"atspi_probe: no application of process {pid} on the accessibility bus")


def role(accessible):
    """The role by the name that at-spi2-core up to 2.46 gives it: 2.56
    (Debian 13) renamed one, "push button" to "button"; the rest are the same."""
    name = accessible.get_role_name()
    return "push button" if name == "button" else name


def labelled_by(accessible):
    names = []
    for relation in accessible.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return names


def rectangle(accessible):
    # In the window's own coordinates: a Wayland client does not know where
    # its window is on the screen.
    extents = accessible.get_extents(Atspi.CoordType.WINDOW)
    return [extents.x, extents.y, extents.width, extents.height]


def children(accessible):
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            yield child


def walk(accessible, visit):
    """visit(object) for the object and those below it, but below one for
    which visit gives False."""
    if visit(accessible) is not False:
        for child in children(accessible):
            walk(child, visit)


def controls(pid):
    def visit(accessible):
        emit(role=role(accessible), name=accessible.get_name(), labelledBy=labelled_by(accessible),
             rect=rectangle(accessible))

    for window in children(application(pid)):
        walk(window, visit)


def state(pid):
    windows, expanded = [], []
    focus = None

    def visit(accessible):
        nonlocal focus
        states = accessible.get_state_set()
        kind = role(accessible)
        if states.contains(Atspi.StateType.FOCUSED) and focus is None:
            focus = {"role": kind, "name": accessible.get_name()}
            if kind == "text" and "Text" in accessible.get_interfaces():
                focus["text"] = Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
        if kind == "combo box" and states.contains(Atspi.StateType.EXPANDED):
            expanded.append(accessible.get_name())
        # Rows and cells hold no window or control.
        return kind not in ("table", "tree", "tree table", "list")

    for window in children(application(pid)):
        if not window.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        windows.append({"role": role(window), "name": window.get_name(),
                        "active": window.get_state_set().contains(Atspi.StateType.ACTIVE),
                        "size": rectangle(window)[2:]})
        walk(window, visit)
    emit(windows=windows, focus=focus, expanded=expanded)


def listen(pid, event, handler):
    def handle(e):
        try:
            handler(e)
        except GLib.Error:
            pass   # from an object that is gone already (a closed dialog's)

    listener = Atspi.EventListener.new(handle)
    listener.register(event)
    # The program sends these events once it has heard of the new listener,
    # by the registry's signal. That signal went out before the registry
    # answered the registration, so it reaches the program before any call
    # made after: once the program has answered one, it is ready.
    app = application(pid)
    app.clear_cache()
    app.get_child_count()
    emit(ready=True)
    Atspi.event_main()


def menu(pid):
    def shown(event):
        source = event.source
        if event.detail1 != 1 or source.get_process_id() != pid or role(source) != "popup menu":
            return
        for i in range(source.get_child_count()):
            item = source.get_child_at_index(i)
            emit(role=role(item), name=item.get_name(),
                 enabled=item.get_state_set().contains(Atspi.StateType.ENABLED))
        Atspi.event_quit()

    listen(pid, "object:state-changed:showing", shown)


def names(pid):
    def changed(event):
        cell = event.source
        if cell.get_process_id() != pid or role(cell) != "table cell":
            return
        cell.clear_cache()   # the name now, not one remembered from before
        table = cell.get_parent()
        index = cell.get_index_in_parent()
        emit(row=Atspi.Table.get_row_at_index(table, index), column=Atspi.Table.get_column_at_index(table, index),
             name=cell.get_name())

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: Atspi.event_quit() or False)
    listen(pid, "object:property-change:accessible-name", changed)


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "check":
        return
    if command not in ("controls", "state", "menu", "names") or len(sys.argv) != 3:
        sys.exit(__doc__)
    {"controls": controls, "state": state, "menu": menu, "names": names}[command](int(sys.argv[2]))


if __name__ == "__main__":
    main()
