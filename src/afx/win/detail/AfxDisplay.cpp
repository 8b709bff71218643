#include "afx/win/detail/AfxDisplay.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QVersionNumber>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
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

wl_display* ConnectWayland()
{
    // The reason of a failure is told in the program's own line.
    wl_log_set_handler_client(DropLibraryMessage);
    wl_display* display = wl_display_connect(nullptr);
    wl_log_set_handler_client(PrintLibraryMessage);
    return display;
}

// Whether a compositor takes a connection (closed again before Qt opens its
// own).
bool WaylandCompositorAnswers()
{
    // A socket handed over by the compositor can be used only once: Qt's.
    if (!Variable("WAYLAND_SOCKET").isEmpty())
        return true;
    wl_display* display = ConnectWayland();
    if (!display)
        return false;
    wl_display_disconnect(display);
    return true;
}

void NoteDone(void* data, wl_callback*, uint32_t)
{
    *static_cast<bool*>(data) = true;
}

// The globals the compositor advertises, read in one round trip on a
// connection of their own. A compositor that takes the connection but does
// not answer within a few seconds leaves them unknown rather than holding the
// program before its window.
WaylandGlobals ReadWaylandGlobals()
{
    WaylandGlobals globals;
    if (!Variable("WAYLAND_SOCKET").isEmpty())
        return globals;   // Qt's alone
    wl_display* display = ConnectWayland();
    if (!display)
        return globals;
    static const wl_registry_listener registryListener = { NoteGlobal, ForgetGlobal };
    static const wl_callback_listener doneListener = { NoteDone };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The compositor lists its globals before it answers the sync.
    bool bDone = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &doneListener, &bDone);
    wl_display_flush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!bDone) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                globals = {};
                break;
            }
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd = { wl_display_get_fd(display), POLLIN, 0 };
        const int ready = left.count() > 0 ? poll(&fd, 1, static_cast<int>(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR)
                continue;
            globals = {};   // no answer in time: partial lists count for nothing
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            globals = {};
            break;
        }
    }
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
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
    // Qt tries Wayland when asked to or when either variable names it;
    // libwayland's default socket is wayland-0.
    const QByteArray name = Variable("WAYLAND_DISPLAY");
    if (!bAsked && name.isEmpty() && Variable("XDG_SESSION_TYPE") != "wayland")
        return { false, "WAYLAND_DISPLAY is not set" };
    const std::string where = name.isEmpty() ? "wayland-0 (WAYLAND_DISPLAY is not set)" : "WAYLAND_DISPLAY=" + name.toStdString();
    if (!WaylandCompositorAnswers())
        return { false, "no Wayland compositor answers at " + where };
    if (!HaveWaylandPlugin())
        return { false, "the Wayland compositor at " + where + " needs Qt's Wayland platform plugin (package qt6-wayland)" };
    if (pGlobals)
        *pGlobals = ReadWaylandGlobals();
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
