// The window layer's threading contract: a message sent from another thread
// is carried out on the user-interface thread while the sender waits, and a
// send to a window that is gone (or goes while the sender waits) returns 0 at
// once.
#include "afx/win/CListCtrl.h"
#include "support/AfxTestAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Pumps the user-interface thread's events until done is set.
void PumpUntil(const std::atomic<bool>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(done) << "the worker did not finish";
}

TEST(CrossThreadMessages, ListCallsFromAWorkerRunOnTheUserInterfaceThread)
{
    CListCtrl list;
    ASSERT_TRUE(list.Create(0, CRect(0, 0, 200, 100), nullptr, 1));
    list.InsertColumn(0, "a");
    list.InsertColumn(1, "b");
    list.InsertItem(0, "first");

    std::atomic<bool> done{ false };
    int count = -1;
    CString text;
    BOOL setExisting = FALSE, setMissing = TRUE;
    std::thread worker([&] {
        count = list.GetItemCount();
        text = list.GetItemText(0, 0);
        setExisting = list.SetItemText(0, 1, " 50%");
        setMissing = list.SetItemText(5, 1, "x");
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(text, "first");
    EXPECT_TRUE(setExisting);
    EXPECT_FALSE(setMissing) << "a row that does not exist is not touched";
    EXPECT_EQ(list.GetItemText(0, 1), " 50%");
}

TEST(CrossThreadMessages, LongTextsComeBackWhole)
{
    CListCtrl list;
    ASSERT_TRUE(list.Create(0, CRect(0, 0, 200, 100), nullptr, 1));
    list.InsertColumn(0, "a");
    std::string longPath(5000, 'x');
    list.InsertItem(0, longPath.c_str());
    EXPECT_EQ(list.GetItemText(0, 0).GetLength(), 5000);
}

TEST(CrossThreadMessages, SendsToAWindowThatIsGoneReturnAtOnce)
{
    auto list = std::make_unique<CListCtrl>();
    ASSERT_TRUE(list->Create(0, CRect(0, 0, 200, 100), nullptr, 1));
    list->InsertColumn(0, "a");
    list->InsertItem(0, "row");

    // The sender is blocked waiting while the window is destroyed.
    std::atomic<bool> started{ false }, done{ false };
    int count = -1;
    std::thread worker([&] {
        started = true;
        count = list->GetItemCount();
        done = true;
    });
    while (!started)
        QThread::msleep(1);
    QThread::msleep(20);   // the worker is now waiting for this thread
    delete afx::WidgetFromHandle(list->m_hWnd);
    PumpUntil(done);
    worker.join();
    EXPECT_EQ(count, 0);

    // Later sends from any thread return at once without effect.
    std::atomic<bool> later{ false };
    CString text("unchanged");
    std::thread again([&] {
        text = list->GetItemText(0, 0);
        EXPECT_FALSE(list->SetItemText(0, 0, "x"));
        later = true;
    });
    again.join();   // no pumping: must not need the user-interface thread
    EXPECT_TRUE(later);
    EXPECT_EQ(text, "");
}

} // namespace
