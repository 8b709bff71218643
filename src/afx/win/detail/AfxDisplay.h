// Where the program's windows go: the desktop it was started in, checked
// before the toolkit starts. Qt aborts the process (a core file, "Reinstalling
// the application may fix this problem") when the display it tries cannot be
// reached, and tries Wayland first whenever WAYLAND_DISPLAY is set, with a
// warning for each platform that fails. So the layer looks first:
// - QT_QPA_PLATFORM set: that choice stands, as long as one of the platforms
//   it lists can be reached (a platform other than Wayland and X11, such as
//   offscreen, always counts as reachable).
// - Otherwise Wayland when WAYLAND_DISPLAY (or XDG_SESSION_TYPE=wayland)
//   names a compositor that answers and Qt's Wayland plugin is installed,
//   else X11 when DISPLAY names a server that answers; the choice is handed
//   to Qt as QT_QPA_PLATFORM.
// - On GNOME's compositor, mutter, X11 through the session's Xwayland
//   (DISPLAY) is taken instead of Wayland unless both Qt and mutter speak
//   xdg_wm_dialog_v1: without it mutter opens every dialog in the screen's
//   corner, unattached, with Qt's own title bar, and lets a modal box be
//   minimised; on its Xwayland it centres, attaches and decorates dialogs
//   as it does GTK's. Mutter is known by its gtk_shell1 global.
// A display answers when a client connection to it succeeds (libwayland's
// wl_display_connect, libxcb's xcb_connect: the calls Qt's own plugins make).
// Window layer only; before the QApplication exists.
#pragma once

#include <string>

namespace afx {

// TRUE when a platform with a reachable display is chosen; FALSE with the
// reason, one line without a full stop, in *pProblem.
bool ChooseDisplayPlatform(std::string* pProblem);

} // namespace afx
