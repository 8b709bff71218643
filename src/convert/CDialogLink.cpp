/*
 * Counts open Uses under one mutex, so that Close can wait them out.
 */
#include "convert/CDialogLink.h"

void CDialogLink::Close()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Set before the wait releases the lock, so m_nUses can only fall.
    m_bClosed = true;
    m_idle.wait(hold, [this] { return m_nUses == 0; });
}

CDialogLink::Use::Use(CDialogLink& link)
    : m_link(link)
{
    std::lock_guard<std::mutex> hold(m_link.m_lock);
    m_bOpen = !m_link.m_bClosed;
    if (m_bOpen)
        ++m_link.m_nUses;
}

CDialogLink::Use::~Use()
{
    // A refused Use was never counted.
    if (!m_bOpen)
        return;
    {
        std::lock_guard<std::mutex> hold(m_link.m_lock);
        --m_link.m_nUses;
    }
    m_link.m_idle.notify_all();
}
