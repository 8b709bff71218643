/*
 * Runs a test's steps from zero-delay or repeating timers, because the code that opens a modal
 * dialog blocks until it closes. RunModal queues its step before entering DoModal; NextModal polls
 * for a new message box owner, so it must be constructed before the dialog opens.
 */
#include "DialogDriver.h"

#include "support/AfxTestAccess.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace dialogdriver {

INT_PTR RunModal(CDialog& dlg, const std::function<void()>& whileUp)
{
    QTimer::singleShot(0, [&dlg, &whileUp] {
        QWidget* window = Window(dlg);
        if (!window) {
            ADD_FAILURE() << "the dialog is not up";
            return;
        }
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        whileUp();
        // A failed ASSERT inside whileUp returns only from that callback, so the modal loop would
        // otherwise keep running.
        if (::testing::Test::HasFatalFailure())
            dlg.EndDialog(-2);
    });
    return dlg.DoModal();
}

QWidget* Control(const CWnd& dlg, int nID)
{
    CWnd* pCtrl = dlg.GetDlgItem(nID);
    return pCtrl ? afx::WidgetFromHandle(pCtrl->m_hWnd) : nullptr;
}

QWidget* Window(const CWnd& wnd)
{
    return afx::WidgetFromHandle(wnd.m_hWnd);
}

void PumpUntil(const std::function<bool()>& done)
{
    // There is no time limit: a condition that never holds loops forever.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

NextModal::NextModal(std::function<void(HWND)> onUp)
    : m_onUp(std::move(onUp)), m_hBefore(afx::MessageBoxOwner()), m_timer(new QTimer)
{
    // The timer fires in whichever event loop runs: the nested dialog's once
    // it is up (after a popup menu's, perhaps).
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        HWND hTop = afx::MessageBoxOwner();
        if (!m_happened && hTop && hTop != m_hBefore) {
            // Set and stopped before the call, since onUp may process events and a further tick
            // would run it again.
            m_happened = true;
            m_timer->stop();
            m_onUp(hTop);
        }
    });
    m_timer->start(5);
}

NextModal::~NextModal()
{
    // Ends the ticks, whose callback uses this object.
    delete m_timer;
}

} // namespace dialogdriver
