// CDialogLink: a conversion worker's way to the main window that started it,
// which stays sound after the window has stopped waiting for the worker (a
// worker stuck in I/O may outlive the window object, and even the process's
// orderly end). The window makes one link and hands it to every worker it
// starts, before the worker runs; both hold it, so it lives as long as the
// longer of the two.
//
// Contract:
// - The worker touches the window object (its list, its m_pConvertThread)
//   only while it holds a Use that tests true. While such a Use exists, the
//   window object stays.
// - Close() is the window's last act on its workers, from its destructor. It
//   waits for a Use in progress to end; every Use made after it tests false,
//   and the worker then leaves the window alone.
// - Because Close() waits for a Use in progress, nothing done under a Use may
//   wait for the window's thread: the window destroys its list before it
//   closes the link, after which the list's messages return at once.
#pragma once

#include "convert/CLeftoverFiles.h"

#include <condition_variable>
#include <mutex>

class CDialogLink
{
public:
    CDialogLink() = default;
    CDialogLink(const CDialogLink&) = delete;
    CDialogLink& operator=(const CDialogLink&) = delete;

    void Close();

    // The hidden files of the worker's unfinished MP3s: the window removes
    // those of a worker it lets go of (CLeftoverFiles::RemoveAll) when it
    // closes the link.
    CLeftoverFiles m_leftovers;

    class Use
    {
    public:
        explicit Use(CDialogLink& link);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        // FALSE: the window is gone or going; leave it alone.
        explicit operator bool() const { return m_bOpen; }

    private:
        CDialogLink& m_link;
        bool m_bOpen;
    };

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_bClosed = false;
    int m_nUses = 0;
};
