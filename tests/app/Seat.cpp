/*
 * Polls a condition against a deadline, and on that builds a screenshot that waits for a steady
 * screen.
 */
#include "Seat.h"

#include <QElapsedTimer>
#include <QThread>

QImage Seat::StillScreenshot(const QString& path, int timeoutMs) const
{
    QImage last = Screenshot(path);
    WaitUntil(
        [&] {
            QImage next = Screenshot(path);
            const bool still = !next.isNull() && next == last;
            last = next;
            return still;
        },
        timeoutMs);
    // After a timeout this is the latest shot, possibly null.
    return last;
}

bool Seat::WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (pred())
            return true;
        // Tested after pred, so a zero timeout still tries once.
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}
