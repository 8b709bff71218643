// Drives a modal dialog from a test: DoModal blocks, so the test's steps run
// inside its modal loop once the window is up.
#pragma once

#include "afx/win/CDialog.h"

#include <functional>

class QTimer;
class QWidget;

namespace dialogdriver {

// Runs dlg.DoModal(); whileUp runs on the user-interface thread once the
// window is shown and active, inside the modal loop. whileUp ends the dialog
// itself (that is usually what it tests); after a fatal test failure inside
// it, the driver ends the dialog with -2 so the test does not hang.
INT_PTR RunModal(CDialog& dlg, const std::function<void()>& whileUp);

// The widget of the dialog's control nID, or null.
QWidget* Control(const CWnd& dlg, int nID);
QWidget* Window(const CWnd& wnd);

// Processes events until done() holds (the worker and the user-interface
// thread meet only while events are processed).
void PumpUntil(const std::function<bool()>& done);

// Runs onUp inside the next modal dialog that opens (one opened by what the
// test does next, while this object lives); Happened() tells whether one did.
class NextModal
{
public:
    explicit NextModal(std::function<void(HWND hWnd)> onUp);
    ~NextModal();
    bool Happened() const { return m_happened; }

private:
    std::function<void(HWND)> m_onUp;
    bool m_happened = false;
    HWND m_hBefore;
    QTimer* m_timer;
};

} // namespace dialogdriver
