#include "StandInCompositor.h"

#include <wayland-server-core.h>

namespace {

// Nothing to do for a client that binds: the program only looks at names.
void Bind(wl_client*, void*, uint32_t, uint32_t) {}

} // namespace

StandInCompositor::StandInCompositor(const QString& folder, const QString& socketName, const QStringList& globals)
    : m_display(wl_display_create())
{
    // libwayland puts the socket in XDG_RUNTIME_DIR.
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
    const bool added = m_display && wl_display_add_socket(m_display, socketName.toUtf8().constData()) == 0;
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    if (!added)
        return;
    for (const QString& global : globals) {
        m_names.push_back(global.toUtf8());
        m_interfaces.push_back(wl_interface{ m_names.back().constData(), 1, 0, nullptr, 0, nullptr });
        wl_global_create(m_display, &m_interfaces.back(), 1, nullptr, Bind);
    }
    m_bListening = true;
    m_thread = std::thread([display = m_display] { wl_display_run(display); });
}

StandInCompositor::~StandInCompositor()
{
    if (m_thread.joinable()) {
        wl_display_terminate(m_display);   // wakes wl_display_run from here
        m_thread.join();
    }
    if (m_display)
        wl_display_destroy(m_display);
}
