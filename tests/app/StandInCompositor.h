// StandInCompositor: a Wayland display of the tests' own that advertises the
// globals it is given and nothing else, so the program's choice of platform
// can be seen to depend on what a compositor advertises. It answers
// connections and round trips; no client can draw on it.
#pragma once

#include <QString>
#include <QStringList>

#include <wayland-util.h>

#include <deque>
#include <thread>

struct wl_display;

class StandInCompositor
{
public:
    // Listens at socketName in folder (a client's XDG_RUNTIME_DIR) from now
    // on, advertising each of globals (interface names) at version 1.
    StandInCompositor(const QString& folder, const QString& socketName, const QStringList& globals);
    ~StandInCompositor();
    StandInCompositor(const StandInCompositor&) = delete;
    StandInCompositor& operator=(const StandInCompositor&) = delete;

    bool Listening() const { return m_bListening; }

private:
    wl_display* m_display = nullptr;
    bool m_bListening = false;
    // libwayland keeps pointers to the interfaces and their names.
    std::deque<QByteArray> m_names;
    std::deque<wl_interface> m_interfaces;
    std::thread m_thread;
};
