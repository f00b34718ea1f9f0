// The race gap, push-to-pass and passes charts' figures, by table.

#include "analysis/calc/RaceGapCalc.h"

#include <gtest/gtest.h>

#include <QHash>

#include <vector>

namespace {

using namespace graph;

// Units of `ticksPerMs` ticks a millisecond.
TLapUnits Res(int32_t ticksPerMs)
{
    TLapUnits u;
    u.TimeResolution = ticksPerMs;
    return u;
}

// The default lap time is non-zero because GapOnTrackPoint and GapToLeaderPoint refuse a lap whose
// time is 0. Tests set LapTime to 0 where they want that refusal.
TLapTimes Lap(int32_t leaderLap, int64_t lapTime = 40000)
{
    TLapTimes l;
    l.LeaderLap = leaderLap;
    l.LapTime = lapTime;
    return l;
}

TEST(RaceGapCalc, GapAtEachLine)
{
    // With the first argument true, the switch to one point per line lies between 3 and 4 lines.
    // With it false, even 8 lines keep the single point per lap.
    EXPECT_FALSE(GapPerLine(true, 3));
    EXPECT_TRUE(GapPerLine(true, 4));
    EXPECT_FALSE(GapPerLine(false, 8));

    // Lap 7 on 5 lines, leader lap 7: x 7 … 8, labelled with the line; the lap time is not looked at.
    TLapTimes lap = Lap(7, 0);
    // Five lines split the lap into four steps, so line s is drawn at 7 + s / 4: the first at 7,
    // the last at 8, where the next lap begins.
    lap.Crossings.setLength(5);
    const std::vector<QString> names = {QStringLiteral("SF"), QStringLiteral("T1"), QStringLiteral("T2"),
                                        QStringLiteral("T3"), QStringLiteral("T4")};
    for (int s = 0; s < 5; ++s) {
        lap.Crossings[s].TimeToLine = 1000 * (s + 1);
        lap.Crossings[s].TOD = 52200000 + s * 1000;
        lap.Crossings[s].ElapsedTime = 3600000 + s * 1000;
    }
    // The third line's point at 7.5 must vanish without moving the others: T3 stays at 7.75 and is
    // not pulled forward into the empty place.
    lap.Crossings[2].TimeToLine = 0; // no gap there
    std::vector<TRacePoint> points;
    GapOnTrackLinePoints(lap, names, TXMode::Lap, Res(1), points);
    EXPECT_EQ(points, (std::vector<TRacePoint>{{7, 1, QStringLiteral("7-SF")}, {7.25, 2, QStringLiteral("7-T1")},
                                               {7.75, 4, QStringLiteral("7-T3")}, {8, 5, QStringLiteral("7-T4")}}));
    // Emptied before each call, so that the sizes and indexes checked below count the points of
    // that call alone.
    points.clear();
    GapOnTrackLinePoints(lap, names, TXMode::TimeOfDay, Res(1), points);
    ASSERT_EQ(points.size(), 4u);
    // On the time-of-day axis x is a fraction of a day: 52200000 ticks at one per millisecond are
    // 52200 s, divided by 86400.
    EXPECT_DOUBLE_EQ(points[0].X, 52200.0 / 86400);
    EXPECT_EQ(points[0].Label, QStringLiteral("14:30:00"));
    points.clear();
    GapOnTrackLinePoints(lap, names, TXMode::Elapsed, Res(10), points);
    EXPECT_EQ(points[3].Label, QStringLiteral("0:06:00"));

    // 6 crossings on 8 lines (the lines changed after the lap): the six there are drawn.
    TLapTimes old = Lap(3);
    old.Crossings.setLength(6);
    for (TCrossingInfo& x : old.Crossings)
        x.TimeToLine = 500;
    std::vector<QString> eight(8, QStringLiteral("L"));
    points.clear();
    GapOnTrackLinePoints(old, eight, TXMode::Lap, Res(1), points);
    ASSERT_EQ(points.size(), 6u);
    // The step comes from the 8 lines and not from the 6 crossings: the sixth point is at 3 + 5 /
    // 7, short of lap 4. Dividing by the crossings would stretch the old lap to its full width.
    EXPECT_DOUBLE_EQ(points.back().X, 3 + 5.0 / 7);
}

TEST(RaceGapCalc, GapOnTrackOncePerLap)
{
    TLapTimes lap = Lap(9);
    // At 10 ticks a millisecond these are 1.5 s of gap, 52200 s into the day (14:30:00) and 3600 s
    // into the session (1:00:00).
    lap.GapOnTrack = 15000;
    lap.TOD = 522000000;
    lap.ElapsedTime = 36000000;
    TRacePoint p;
    ASSERT_TRUE(GapOnTrackPoint(lap, TXMode::Lap, Res(10), p));
    EXPECT_EQ(p, (TRacePoint{9, 1.5, QStringLiteral("9")}));
    ASSERT_TRUE(GapOnTrackPoint(lap, TXMode::TimeOfDay, Res(10), p));
    EXPECT_EQ(p.Label, QStringLiteral("14:30:00"));
    ASSERT_TRUE(GapOnTrackPoint(lap, TXMode::Elapsed, Res(10), p));
    EXPECT_EQ(p.Label, QStringLiteral("1:00:00"));
    lap.LapTime = 0;
    EXPECT_FALSE(GapOnTrackPoint(lap, TXMode::Lap, Res(10), p));
    // A timed lap that ended with no car ahead gives no point either.
    lap.LapTime = 900000;
    lap.GapOnTrack = 0;
    // The lap time is valid again, so the zero gap alone is what refuses the point.
    EXPECT_FALSE(GapOnTrackPoint(lap, TXMode::Lap, Res(10), p));
}

TEST(RaceGapCalc, LeadersAndGapToLeader)
{
    ArrayOfCompetitors cars;
    const auto add = [&](const char* number, int32_t classNr, std::vector<int64_t> elapsed) {
        TCompetitorInfo c;
        c.CarNumber = QString::fromLatin1(number);
        c.ClassNr = classNr;
        c.LapTimes.setLength(int32_t(elapsed.size()));
        for (size_t i = 0; i < elapsed.size(); ++i)
            c.LapTimes[int32_t(i)].ElapsedTime = elapsed[i];
        return cars.append(c);
    };
    // The elapsed times are indexed by lap with lap 0 first, so cars 1 and 2 reach lap 2 while car
    // 3 stops at lap 1.
    add("1", 0, {0, 120500, 241000});
    add("2", 1, {0, 121000, 242000});
    add("3", 1, {0, 125000});
    QHash<QString, int32_t> index;
    for (int32_t i = 0; i < cars.length(); ++i)
        index.insert(cars[i].CarNumber, i);
    // A number that is not in the list gives -1, which LapLeaders has to pass over instead of
    // using it as an index.
    const auto find = [&](const QString& n) { return index.value(n, -1); };

    TLapOrder order;
    order.setLength(4);
    const auto row = [&](int32_t f, std::vector<const char*> numbers) {
        // Positions count from 1, so each row needs one entry more than it has cars, and entry 0
        // stays unused.
        order[f].setLength(int32_t(numbers.size()) + 1);
        for (size_t p = 0; p < numbers.size(); ++p)
            order[f][int32_t(p) + 1].CarNumber = QString::fromLatin1(numbers[p]);
    };
    row(1, {"1", "2", "3"});
    row(2, {"", "2"});        // no position 1: no leader
    row(3, {"1", "9", "2"});  // an unknown number before class 1's first car
    order[0].setLength(1);    // a row without position 1
    // Class -1 asks for the overall leader. The result holds one car index per lap, with -1 where
    // the lap has none.
    EXPECT_EQ(LapLeaders(order, cars, -1, find), (std::vector<int32_t>{-1, 0, -1, 0}));
    // In lap 2 a blank first place means no class leader either, though car 2 of class 1 stands
    // second. In lap 3 car 1 is of another class and 9 is unknown, so the search goes on to car 2,
    // index 1.
    EXPECT_EQ(LapLeaders(order, cars, 1, find), (std::vector<int32_t>{-1, 1, -1, 1}));
    EXPECT_EQ(LapLeaders(order, cars, 5, find), (std::vector<int32_t>{-1, -1, -1, -1}));

    const std::vector<int32_t> leaders = LapLeaders(order, cars, -1, find);
    TLapTimes lap = Lap(1);
    lap.ElapsedTime = 125000;
    TRacePoint p;
    ASSERT_TRUE(GapToLeaderPoint(lap, 1, leaders, cars, TXMode::Lap, Res(1), p));
    // Lap 1 is led by car 1 at 120500, so the gap is 125000 - 120500 = 4500 ms, drawn as 4.5 s.
    EXPECT_EQ(p, (TRacePoint{1, 4.5, QStringLiteral("1")}));
    EXPECT_FALSE(GapToLeaderPoint(lap, 2, leaders, cars, TXMode::Lap, Res(1), p)); // no leader
    EXPECT_FALSE(GapToLeaderPoint(lap, 7, leaders, cars, TXMode::Lap, Res(1), p)); // past the order
    EXPECT_FALSE(GapToLeaderPoint(lap, -1, leaders, cars, TXMode::Lap, Res(1), p));
    const std::vector<int32_t> classLeaders = LapLeaders(order, cars, 1, find);
    lap.ElapsedTime = 246000;
    // Lap 3 does have a class leader, index 1, but that car's list ends at lap 2. The lap must be
    // checked against the leader's own list before it is read.
    EXPECT_FALSE(GapToLeaderPoint(lap, 3, classLeaders, cars, TXMode::Lap, Res(1), p)); // car 2 has no lap 3
    lap.LapTime = 0;
    EXPECT_FALSE(GapToLeaderPoint(lap, 1, leaders, cars, TXMode::Lap, Res(1), p));
}

TEST(RaceGapCalc, PushToPassAndPassesPerLap)
{
    DynArray<TLapTimes> laps;
    laps.setLength(5);
    const int32_t remain[] = {0, 200, 180, 0, 150};
    for (int32_t i = 0; i < 5; ++i) {
        laps[i].OTRemain = remain[i];
        laps[i].Passes = i;
    }
    // Lap 3 has nothing left and is dropped, not shown as 0. Lap 0 is not listed.
    EXPECT_EQ(LapValues(laps, 4, TLapValueKind::P2PRemaining),
              (std::vector<TLapValue>{{1, 200}, {2, 180}, {4, 150}}));
    // Use is the previous lap's remainder minus this lap's: 200 - 180 = 20, then 180 - 0 = 180.
    // Laps 1 and 4 follow a remainder of 0, so there is nothing to subtract from and they give no
    // value.
    EXPECT_EQ(LapValues(laps, 4, TLapValueKind::P2PUsed), (std::vector<TLapValue>{{2, 20}, {3, 180}}));
    // The requested last lap, 9, is cut to the last lap in the list.
    EXPECT_EQ(LapValues(laps, 9, TLapValueKind::PassesPerLap),
              (std::vector<TLapValue>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(LapValues(laps, 2, TLapValueKind::PassesPerLap), (std::vector<TLapValue>{{1, 1}, {2, 2}}));
    // Lap 0 with some left counts for lap 1; an allowance that grew is negative.
    laps[0].OTRemain = 190;
    laps[3].OTRemain = 100;
    // Lap 1 gives 190 - 200 = -10 and lap 4 gives 100 - 150 = -50. Lap 3 is now 180 - 100 = 80.
    EXPECT_EQ(LapValues(laps, 4, TLapValueKind::P2PUsed),
              (std::vector<TLapValue>{{1, -10}, {2, 20}, {3, 80}, {4, -50}}));
    EXPECT_TRUE(LapValues(DynArray<TLapTimes>(), 3, TLapValueKind::PassesPerLap).empty());
}

TEST(RaceGapCalc, SectionTotalsAndBars)
{
    DynArray<TSectionData> sections;
    sections.setLength(3);
    const char* types[] = {"S", "P", "S"};
    for (int32_t j = 0; j < 3; ++j) {
        sections[j].Name = QStringLiteral("Sec%1").arg(j + 1);
        sections[j].SectionType = QString::fromLatin1(types[j]);
    }
    sections[2].Alias = QStringLiteral("Back");
    DynArray<TLapTimes> laps;
    laps.setLength(3);
    for (int32_t i = 1; i < 3; ++i) {
        laps[i].Sections.setLength(4); // one entry past the track's sections
        for (int32_t j = 0; j < 4; ++j) {
            laps[i].Sections[j].OTUsed = 10 * (j + 1);
            laps[i].Sections[j].Passes = j;
        }
    }
    // Laps 1 and 2 are added up, so section 0 gives 10 + 10 = 20. Only the three sections asked
    // for are summed, and the fourth entry of each lap is left out.
    const std::vector<int64_t> used = SectionTotals(laps, 2, 3, false);
    EXPECT_EQ(used, (std::vector<int64_t>{20, 40, 60}));
    EXPECT_EQ(SectionTotals(laps, 1, 3, true), (std::vector<int64_t>{0, 1, 2}));
    // With true only the sections of type S get a bar. Each keeps its index in the track's list, 0
    // and 2, while the bar positions run on without a hole, 1 and 2. An alias replaces the name in
    // the label.
    EXPECT_EQ(SectionBars(used, sections, true),
              (std::vector<TSectionBar>{{0, 1, 20, QStringLiteral("Sec1")}, {2, 2, 60, QStringLiteral("Back")}}));
    EXPECT_EQ(SectionBars(used, sections, false),
              (std::vector<TSectionBar>{{0, 1, 20, QStringLiteral("Sec1")},
                                        {1, 2, 40, QStringLiteral("Sec2")},
                                        {2, 3, 60, QStringLiteral("Back")}}));
}

TEST(RaceGapCalc, DayTimeLabels)
{
    EXPECT_EQ(DayTimeLabel(0), QStringLiteral("0:00:00"));
    // The value is a fraction of a day, as on the chart's time-of-day axis, and the hour is
    // written without a leading zero.
    EXPECT_EQ(DayTimeLabel(52200.0 / 86400), QStringLiteral("14:30:00"));
    EXPECT_EQ(DayTimeLabel(1 + 3723.0 / 86400), QStringLiteral("1:02:03")); // a date-time shows the hour of its day
}

} // namespace
