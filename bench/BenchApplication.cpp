/*
 * Times the MetaCall events delivered to the application object itself and passes other events
 * straight on. notify reads a wall clock and the thread's processor clock around the base class's
 * delivery, and folds both into maxima that last until ResetCallTimes.
 */
#include "BenchApplication.h"

#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <ctime>

namespace {

qint64 ThreadCpuNs()
{
    timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

BenchApplication::BenchApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool BenchApplication::notify(QObject* pReceiver, QEvent* pEvent)
{
    if (pReceiver != this || pEvent->type() != QEvent::MetaCall)
        return QApplication::notify(pReceiver, pEvent);
    QElapsedTimer timer;
    timer.start();
    const qint64 nCpuStart = ThreadCpuNs();
    const bool bResult = QApplication::notify(pReceiver, pEvent);
    // The two maxima are kept independently and may come from different calls.
    m_nLongestCallCpuNs = std::max(m_nLongestCallCpuNs, ThreadCpuNs() - nCpuStart);
    m_nLongestCallNs = std::max(m_nLongestCallNs, timer.nsecsElapsed());
    ++m_nCalls;
    return bResult;
}

void BenchApplication::ResetCallTimes()
{
    m_nLongestCallNs = 0;
    m_nLongestCallCpuNs = 0;
    m_nCalls = 0;
}
