// The display tick: windows note a pass's changes, draw only when their data
// changed, read the model through a const view, and are caught writing it.

#include "model/DisplayTick.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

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

// The tick handed out a window at a time draws what the whole tick draws,
// in the same order, over random windows, changes and shown states.
TEST_F(DisplayTickTest, ASlicedTickDrawsWhatTheWholeTickDraws)
{
    constexpr int kWindows = 6;
    struct Side {
        TDisplayTick tick;
        std::array<TDisplayCallbacks, kWindows> windows;
        std::array<bool, kWindows> shown {};
        std::vector<int> drawn;
        int syncs = 0;
    };
    Side plain;
    Side sliced;
    std::mt19937 random(20261216);
    for (Side* side : {&plain, &sliced}) {
        side->tick.addSync(QStringLiteral("count"), [side] { ++side->syncs; });
        for (int w = 0; w < kWindows; ++w) {
            // Window w draws on its own change bit (bits 0-3 shared by several).
            side->windows[size_t(w)].Note = [w](const TDisplayChanges& c) { return c.has(1u << (w % 4)); };
            side->windows[size_t(w)].Draw = [side, w](const TDisplayView&) { side->drawn.push_back(w); };
            side->windows[size_t(w)].Shown = [side, w] { return side->shown[size_t(w)]; };
            side->shown[size_t(w)] = true;
            side->tick.add(&side->windows[size_t(w)]);
        }
    }
    for (int step = 0; step < 2000; ++step) {
        const int what = int(random() % 4);
        const int w = int(random() % kWindows);
        TDisplayChanges changes;
        changes.add(uint32_t(random() % 16));
        const bool force = random() % 8 == 0;
        for (Side* side : {&plain, &sliced}) {
            if (what == 0)
                side->tick.note(changes);
            else if (what == 1)
                side->shown[size_t(w)] = !side->shown[size_t(w)];
            else if (what == 2)
                side->tick.invalidate(&side->windows[size_t(w)]);
        }
        if (what != 3)
            continue;
        const int drawn = plain.tick.run(force);
        sliced.tick.begin(force);
        int slices = 0;
        while (sliced.tick.drawNext())
            ++slices;
        ASSERT_EQ(slices, drawn) << "step " << step;
        ASSERT_EQ(sliced.drawn, plain.drawn) << "step " << step;
        ASSERT_EQ(sliced.syncs, plain.syncs);
        ASSERT_FALSE(sliced.tick.drawing());
    }
    EXPECT_GT(plain.drawn.size(), 500u);
}

// Between two windows of a sliced tick the event loop runs: a pass noted
// then brings the totals up to date before the next window draws and keeps
// its own draws for the next tick, and a window gone meanwhile is not drawn.
TEST_F(DisplayTickTest, BetweenTwoWindowsAPassRunsTheSyncsAgain)
{
    int syncs = 0;
    // A sync that notes a change itself (the clock) does not make the syncs run again.
    tick.addSync(QStringLiteral("count"), [&] {
        ++syncs;
        TDisplayChanges clock;
        clock.add(dcClock);
        tick.note(clock);
    });
    std::vector<std::pair<int, int>> draws; // window, syncs seen
    std::array<TDisplayCallbacks, 3> windows;
    for (int w = 0; w < 3; ++w) {
        windows[size_t(w)].Draw = [&, w](const TDisplayView&) { draws.push_back({w, syncs}); };
        tick.add(&windows[size_t(w)]);
    }
    tick.begin();
    EXPECT_EQ(syncs, 1);
    ASSERT_TRUE(tick.drawNext());
    TDisplayChanges pass;
    pass.add(dcLaps);
    tick.note(pass); // every window pending again
    tick.remove(&windows[2]);
    ASSERT_TRUE(tick.drawNext());
    EXPECT_FALSE(tick.drawNext());
    EXPECT_FALSE(tick.drawing());
    const std::vector<std::pair<int, int>> expected {{0, 1}, {1, 2}};
    EXPECT_EQ(draws, expected);
    // The first window's pass draws it at the next tick; the second drew it already.
    EXPECT_TRUE(tick.pending(&windows[0]));
    EXPECT_FALSE(tick.pending(&windows[1]));
}
