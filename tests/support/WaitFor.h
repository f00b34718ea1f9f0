#pragma once
// The one wait of the test programs: runs the event loop until the state a test
// checks has come, with a generous limit that only guards against a hang. A test
// waits for the state it then asserts (the last record decoded, the bytes
// received equal to the bytes sent), never for a proxy of it or a fixed time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace lvtest {

// The hang guard of a wait: long enough that a machine with every core busy
// never reaches it while the state is on its way.
inline constexpr int kWaitLimitMs = 60000;

// Runs the event loop until done() or the limit; true when done.
template <class Done>
bool WaitFor(Done done, int timeoutMs = kWaitLimitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lvtest
