// The display tick: windows note a pass's changes, draw only when their data
// changed, read the model through a const view, and are caught writing it.

#include "model/DisplayTick.h"

#include <gtest/gtest.h>

namespace {

// The view hands out no way to write: each of these fails to compile.
template <class V>
concept WritesCompetitors = requires(const V& v) { v.Competitors()[0].CarNumber = QString(); };
template <class V>
concept WritesLaps = requires(const V& v) { v.Competitors()[0].LapTimes[0].LapTime = 0; };
template <class V>
concept WritesOrder = requires(const V& v) { v.Order()[1].CompetitorIndex = 0; };
template <class V>
concept WritesSession = requires(const V& v) { v.Session().RunName = QString(); };
template <class V>
concept WritesThroughPointer = requires(const V& v) { v.Competitor(0)->Rank = 1; };
static_assert(!WritesCompetitors<TDisplayView>);
static_assert(!WritesLaps<TDisplayView>);
static_assert(!WritesOrder<TDisplayView>);
static_assert(!WritesSession<TDisplayView>);
static_assert(!WritesThroughPointer<TDisplayView>);

class DisplayTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        TCompetitorInfo c;
        c.CarNumber = QStringLiteral("7");
        LiveCompetitors.append(c);
        Scoreboards[0].setLength(2);
        Scoreboards[0][1].CompetitorIndex = 0;
        tick.addSync(QStringLiteral("display set"), [] { PublishDisplaySet(); });
    }
    void TearDown() override { ResetModelState(); }

    TDisplayTick tick;
};

} // namespace

TEST_F(DisplayTickTest, WindowsDrawOnlyWhatChanged)
{
    int resets = 0;
    int laps = 0;
    int announcements = 0;
    TDisplayCallbacks lapsWindow;
    lapsWindow.Reset = [&] { ++resets; };
    lapsWindow.Note = [](const TDisplayChanges& c) { return c.has(dcLaps | dcSessionCleared); };
    lapsWindow.Draw = [&](const TDisplayView& v) {
        ++laps;
        EXPECT_EQ(v.Competitor(0)->CarNumber, QStringLiteral("7"));
    };
    TDisplayCallbacks listWindow;
    listWindow.Note = [](const TDisplayChanges& c) { return c.has(dcAnnouncements); };
    listWindow.Draw = [&](const TDisplayView&) { ++announcements; };
    tick.add(&lapsWindow);
    tick.add(&listWindow);

    EXPECT_EQ(tick.run(), 2); // a new window draws once
    EXPECT_EQ(tick.run(), 0); // nothing changed: nothing draws

    TDisplayChanges pass;
    pass.add(dcLaps);
    pass.addCar(QStringLiteral("7"));
    pass.addCar(QStringLiteral("7"));
    EXPECT_EQ(pass.Cars, QStringList {QStringLiteral("7")});
    tick.note(pass);
    EXPECT_TRUE(tick.pending(&lapsWindow));
    EXPECT_FALSE(tick.pending(&listWindow));
    EXPECT_EQ(tick.run(), 1);
    EXPECT_EQ(laps, 2);
    EXPECT_EQ(announcements, 1);

    TDisplayChanges cleared;
    cleared.add(dcSessionCleared);
    cleared.addAnnouncement(QStringLiteral("Clear Data"));
    tick.note(cleared);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(tick.run(), 2);
    EXPECT_EQ(tick.run(true), 2); // forced: every window

    tick.remove(&listWindow);
    tick.invalidate();
    EXPECT_EQ(tick.run(), 1);
}

TEST_F(DisplayTickTest, AWindowThatWritesTheModelIsCaught)
{
    std::vector<TDisplayWindow*> writers;
    tick.setWriteCheck(DisplayModelStamp, [&](TDisplayWindow* w) { writers.push_back(w); });

    TDisplayCallbacks reader;
    reader.Draw = [](const TDisplayView& v) { (void)v.Competitors()[0].Rank; };
    TDisplayCallbacks writer;
    writer.Draw = [](const TDisplayView& v) {
        // What the view forbids, done by force.
        const_cast<TCompetitorInfo&>(v.Competitors()[0]).Rank = 5;
    };
    tick.add(&reader);
    tick.add(&writer);
    tick.run();
    ASSERT_EQ(writers.size(), 1u);
    EXPECT_EQ(writers[0], &writer);
    // The view is an alias of the live arrays: the write reached the model.
    EXPECT_EQ(LiveCompetitors[0].Rank, 5);
}
