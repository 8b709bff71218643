// BenchApplication: the driver's QApplication. It times every call that a
// worker thread has the user-interface thread carry out (a queued call to
// the application object: a list message, a message box) and keeps the
// longest, that is the longest time one worker message kept the
// user-interface thread busy: in wall-clock time, which includes any time
// the system gave the thread's core to another process, and in the thread's
// own processor time, which does not.
#pragma once

#include <QApplication>

class BenchApplication : public QApplication
{
public:
    BenchApplication(int& argc, char** argv);

    bool notify(QObject* pReceiver, QEvent* pEvent) override;

    qint64 LongestCallNs() const { return m_nLongestCallNs; }
    qint64 LongestCallCpuNs() const { return m_nLongestCallCpuNs; }
    qint64 CallCount() const { return m_nCalls; }
    void ResetCallTimes();

private:
    qint64 m_nLongestCallNs = 0;
    qint64 m_nLongestCallCpuNs = 0;
    qint64 m_nCalls = 0;
};
