/*
 * Exercises the timer through a live Qt event loop: when it ticks, on which thread, and what its
 * handler may do. Each test counts calls in a handler that captures local variables, then runs the
 * loop in one of two ways. WaitFor is used where ticks must come and ends once its condition
 * holds; pump lets a fixed time pass to show that no further ticks come.
 */
#include "platform/SVATimer.h"

#include "platform/HttpTestServer.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using lvtest::WaitFor;

// Runs the event loop for `ms` milliseconds.
void pump(int ms)
{
    // processEvents returns when nothing is pending, so this loop keeps polling until the time is
    // up.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class SVATimerTest : public ::testing::Test
{
protected:
    void SetUp() override { lvtest::ensureCoreApp(); }
};

TEST_F(SVATimerTest, NewTimerHasDefaultsAndNeverTicks)
{
    lv::TSVATimer timer;
    int ticks = 0;
    timer.setOnTimer([&](QObject*) { ++ticks; });
    EXPECT_FALSE(timer.isEnabled());
    EXPECT_EQ(timer.interval(), 1000u);
    EXPECT_EQ(timer.threadPriority(), 3);
    timer.setInterval(5);
    // Twelve periods of 5 ms pass; setting an interval must not start a timer that is not enabled.
    pump(60);
    EXPECT_EQ(ticks, 0);
}

TEST_F(SVATimerTest, EnabledTimerTicksOnItsThreadWithItselfAsSender)
{
    lv::TSVATimer timer;
    int ticks = 0;
    QObject* sender = nullptr;
    bool onOwnerThread = true;
    timer.setOnTimer([&](QObject* s) {
        ++ticks;
        sender = s;
        onOwnerThread = onOwnerThread && QThread::currentThread() == timer.thread();
    });
    timer.setInterval(10);
    timer.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(sender, &timer);
    EXPECT_TRUE(onOwnerThread);
}

TEST_F(SVATimerTest, ZeroIntervalStoresFlagButDoesNotTickUntilIntervalIsSet)
{
    lv::TSVATimer timer;
    int ticks = 0;
    timer.setOnTimer([&](QObject*) { ++ticks; });
    // A plain QTimer with interval 0 fires on every pass of the event loop; here zero means no
    // ticks at all, though the enabled flag is kept.
    timer.setInterval(0);
    timer.setEnabled(true);
    EXPECT_TRUE(timer.isEnabled());
    pump(50);
    EXPECT_EQ(ticks, 0);
    // An enabled timer that gets a period starts ticking.
    timer.setInterval(10);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 2; }));
}

TEST_F(SVATimerTest, DisablingInsideHandlerStopsFurtherCalls)
{
    lv::TSVATimer timer;
    int ticks = 0;
    timer.setOnTimer([&](QObject*) {
        ++ticks;
        timer.setEnabled(false);
    });
    timer.setInterval(5);
    timer.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 1; }));
    pump(50);
    EXPECT_EQ(ticks, 1);
}

TEST_F(SVATimerTest, ThrowingHandlerDoesNotStopNextTick)
{
    lv::TSVATimer timer;
    int ticks = 0;
    timer.setOnTimer([&](QObject*) {
        ++ticks;
        // Qt does not support exceptions passing through its event loop, so the timer has to stop
        // this one itself and still deliver the next tick.
        throw std::runtime_error("handler failed");
    });
    timer.setInterval(5);
    timer.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
}

TEST_F(SVATimerTest, HandlerRunningNestedEventLoopIsNotReentered)
{
    lv::TSVATimer timer;
    int depth = 0;
    int maxDepth = 0;
    int ticks = 0;
    timer.setOnTimer([&](QObject*) {
        ++ticks;
        // Depth rises on entry and falls on exit, so a tick delivered inside the nested loop would
        // make the maximum 2.
        maxDepth = std::max(maxDepth, ++depth);
        if (ticks == 1)
            pump(60); // several periods pass inside the handler
        --depth;
    });
    timer.setInterval(5);
    timer.setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
    EXPECT_EQ(maxDepth, 1);
}

TEST_F(SVATimerTest, DestroyingEnabledTimerOrHandlerDeletingItEndsTicks)
{
    int ticks = 0;
    auto* timer = new lv::TSVATimer;
    timer->setOnTimer([&](QObject*) {
        ++ticks;
        // A handler may delete its own timer, so the code calling the handler must not touch the
        // timer afterwards. The null pointer is what ends the wait.
        delete timer;
        timer = nullptr;
    });
    timer->setInterval(5);
    timer->setEnabled(true);
    EXPECT_TRUE(WaitFor([&] { return timer == nullptr; }));
    pump(30);
    EXPECT_EQ(ticks, 1);

    auto* other = new lv::TSVATimer;
    other->setOnTimer([&](QObject*) { ++ticks; });
    other->setInterval(5);
    other->setEnabled(true);
    delete other;
    pump(40);
    // Still 1 from the first timer: eight periods have passed since the second was deleted,
    // without a tick.
    EXPECT_EQ(ticks, 1);
}

TEST_F(SVATimerTest, ChangingIntervalKeepsEnabledAndSameValuesChangeNothing)
{
    lv::TSVATimer timer;
    timer.setInterval(20);
    timer.setEnabled(true);
    // Repeating the current state or interval must leave the timer enabled.
    timer.setEnabled(true);
    timer.setInterval(20);
    timer.setInterval(40);
    EXPECT_TRUE(timer.isEnabled());
    EXPECT_EQ(timer.interval(), 40u);
    EXPECT_EQ(timer.property("Interval").toUInt(), 40u);
    timer.setInterval(0xFFFFFFFFu); // beyond what can be armed: held, no spinning
    EXPECT_TRUE(timer.isEnabled());
}

} // namespace
