#include "convert/CLeftoverFiles.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

BOOL CLeftoverFiles::Add(const CString& strPath)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bClosed)
        return FALSE;
    m_paths.insert(static_cast<LPCTSTR>(strPath));
    return TRUE;
}

void CLeftoverFiles::Remove(const CString& strPath)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_paths.erase(static_cast<LPCTSTR>(strPath));
}

void CLeftoverFiles::RemoveAll(int nWaitMs)
{
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bClosed = true;
        paths.assign(m_paths.begin(), m_paths.end());
        m_paths.clear();
    }
    if (paths.empty())
        return;
    // On a thread of its own, so that a hung file system cannot hold the
    // caller (the window on its way out) longer than nWaitMs.
    auto pDone = std::make_shared<std::promise<void>>();
    std::future<void> done = pDone->get_future();
    std::thread([paths, pDone] {
        for (const std::string& path : paths)
            ::unlink(path.c_str());
        pDone->set_value();
    }).detach();
    done.wait_for(std::chrono::milliseconds(nWaitMs));
}
