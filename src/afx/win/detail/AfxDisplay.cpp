#include "afx/win/detail/AfxDisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QVersionNumber>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

QByteArray Variable(const char* name)
{
    return qgetenv(name);
}

bool XServerAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

void DropLibraryMessage(const char*, va_list) {}

void PrintLibraryMessage(const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);   // as libwayland does by default
}

// What the layer looks for among a Wayland compositor's globals.
struct WaylandGlobals
{
    bool gtkShell = false;   // gtk_shell1: the compositor is mutter
    bool dialogs = false;    // xdg_wm_dialog_v1
};

void NoteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    auto* globals = static_cast<WaylandGlobals*>(data);
    if (std::strcmp(interface, "gtk_shell1") == 0)
        globals->gtkShell = true;
    else if (std::strcmp(interface, "xdg_wm_dialog_v1") == 0)
        globals->dialogs = true;
}

void ForgetGlobal(void*, wl_registry*, uint32_t) {}

// Whether a compositor answers, and the globals it advertises (one
// round trip; the connection is closed again before Qt opens its own).
bool WaylandCompositorAnswers(WaylandGlobals* pGlobals)
{
    // A socket handed over by the compositor can be used only once: Qt's.
    // Its globals stay unknown.
    if (!Variable("WAYLAND_SOCKET").isEmpty())
        return true;
    // The reason of a failure is told in the program's own line.
    wl_log_set_handler_client(DropLibraryMessage);
    wl_display* display = wl_display_connect(nullptr);
    wl_log_set_handler_client(PrintLibraryMessage);
    if (!display)
        return false;
    static const wl_registry_listener listener = { NoteGlobal, ForgetGlobal };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, pGlobals);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return true;
}

// Qt's Wayland platform plugin (Debian's qt6-wayland) where Qt looks for it.
bool HaveWaylandPlugin()
{
    for (const QString& path : QCoreApplication::libraryPaths())
        if (!QDir(path + QStringLiteral("/platforms")).entryList({ QStringLiteral("libqwayland-*.so") }, QDir::Files).isEmpty())
            return true;
    return false;
}

// What each kind of display is: reachable, or why not.
struct Display
{
    bool usable = false;
    std::string problem;
};

Display X11()
{
    const QByteArray name = Variable("DISPLAY");
    if (name.isEmpty())
        return { false, "DISPLAY is not set" };
    if (!XServerAnswers())
        return { false, "no X server answers at DISPLAY=" + name.toStdString() };
    return { true, {} };
}

// bAsked: QT_QPA_PLATFORM names Wayland. *pGlobals: what the compositor
// advertises, when it answers.
Display Wayland(bool bAsked, WaylandGlobals* pGlobals = nullptr)
{
    WaylandGlobals ignored;
    // Qt tries Wayland when asked to or when either variable names it;
    // libwayland's default socket is wayland-0.
    const QByteArray name = Variable("WAYLAND_DISPLAY");
    if (!bAsked && name.isEmpty() && Variable("XDG_SESSION_TYPE") != "wayland")
        return { false, "WAYLAND_DISPLAY is not set" };
    const std::string where = name.isEmpty() ? "wayland-0 (WAYLAND_DISPLAY is not set)" : "WAYLAND_DISPLAY=" + name.toStdString();
    if (!WaylandCompositorAnswers(pGlobals ? pGlobals : &ignored))
        return { false, "no Wayland compositor answers at " + where };
    if (!HaveWaylandPlugin())
        return { false, "the Wayland compositor at " + where + " needs Qt's Wayland platform plugin (package qt6-wayland)" };
    return { true, {} };
}

// Whether the Qt in use tells a Wayland compositor which windows are
// dialogs.
bool QtSpeaksDialogProtocol()
{
    // Qt's Wayland client binds xdg_wm_dialog_v1 from 6.8 on; 6.4's
    // (Debian 12) has no trace of it.
    return QLibraryInfo::version() >= QVersionNumber(6, 8);
}

// Whether a Wayland session's windows are better put on its Xwayland.
bool PreferXwayland(const WaylandGlobals& globals, bool bQtSpeaksDialogs, bool bXServerAnswers)
{
    // Mutter (known by its gtk_shell1) places, decorates and
    // attaches a window as a modal dialog only when told so, through
    // xdg_wm_dialog_v1 on Wayland or through the window's type and
    // transient-for on its Xwayland. Other compositors (KWin, weston) place
    // a toplevel with a parent over it by themselves.
    if (!globals.gtkShell)
        return false;
    if (globals.dialogs && bQtSpeaksDialogs)
        return false;
    return bXServerAnswers;
}

} // namespace

namespace afx {

bool ChooseDisplayPlatform(std::string* pProblem)
{
    const QByteArray named = Variable("QT_QPA_PLATFORM");
    if (!named.isEmpty()) {
        // A list such as "wayland;xcb" is tried in order; "name:options".
        std::string problems;
        for (const QByteArray& entry : named.split(';')) {
            const QByteArray platform = entry.split(':').front();
            const bool isWayland = platform.startsWith("wayland"), isX11 = platform == "xcb";
            if (!isWayland && !isX11)
                return true;
            const Display display = isWayland ? Wayland(true) : X11();
            if (display.usable)
                return true;
            problems += (problems.empty() ? "" : "; ") + display.problem;
        }
        *pProblem = "QT_QPA_PLATFORM=" + named.toStdString() + ": " + problems;
        return false;
    }

    WaylandGlobals globals;
    const Display wayland = Wayland(false, &globals);
    if (wayland.usable) {
        const bool xwayland = PreferXwayland(globals, QtSpeaksDialogProtocol(), X11().usable);
        qputenv("QT_QPA_PLATFORM", xwayland ? "xcb" : "wayland");
        return true;
    }
    const Display x11 = X11();
    if (x11.usable) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    *pProblem = x11.problem + "; " + wayland.problem;
    return false;
}

} // namespace afx
