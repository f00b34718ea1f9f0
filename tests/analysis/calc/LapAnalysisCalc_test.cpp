// The lap comparison charts' figures on small hand-made laps: tow points,
// the base and compare lap pick, the accumulated and per-section differences.

#include "analysis/calc/LapAnalysisCalc.h"

#include <gtest/gtest.h>

namespace {

using namespace graph;

TLapTimes Lap(int64_t time, const char* track = "G", const char* status = "T", int32_t minGap = 0)
{
    TLapTimes l;
    l.LapTime = time;
    l.TrackStatus = QString::fromLatin1(track);
    l.LapStatus = QString::fromLatin1(status);
    l.MinimumGap = minGap;
    return l;
}

// Crossings at the given elapsed times, one per timing line.
TLapTimes Crossed(std::initializer_list<int64_t> elapsed, int64_t lapTime)
{
    TLapTimes l;
    l.LapTime = lapTime;
    for (const int64_t e : elapsed) {
        TCrossingInfo c;
        c.ElapsedTime = e;
        l.Crossings.append(c);
    }
    return l;
}

DynArray<TTimeLine> Lines(std::initializer_list<double> metres)
{
    DynArray<TTimeLine> lines;
    int i = 0;
    for (const double m : metres) {
        TTimeLine t;
        t.Name = QStringLiteral("L") + QString::number(i++);
        t.LapDistance = m;
        lines.append(t);
    }
    return lines;
}

TEST(LapAnalysisCalc, TowSpeedTimeAndSkippedLaps)
{
    TCompetitorInfo car;
    car.LapTimes.append(TLapTimes()); // lap 0
    car.LapTimes.append(Lap(60000, "G", "T", 1500));
    car.LapTimes.append(Lap(61000, "Y", "T", 900));  // yellow
    car.LapTimes.append(Lap(90000, "G", "P", 800));  // pit
    car.LapTimes.append(Lap(0, "G", "T", 700));      // no time
    car.LapTimes.append(Lap(62000, "G", "T", 2345)); // beyond Laps
    car.Laps = 4;
    TLapFigures f;
    f.Resolution = 1;
    f.TrackLength = 2.5;
    f.Speed = true;
    std::vector<TLapPoint> p = TowPoints(car, nullptr, -1, f);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_DOUBLE_EQ(p[0].X, 1.5);
    EXPECT_DOUBLE_EQ(p[0].Y, 150.0);
    EXPECT_EQ(p[0].Label, QStringLiteral("1.50"));
    f.Metric = true;
    EXPECT_NEAR(TowPoints(car, nullptr, -1, f)[0].Y, 241.4016, 1e-9);
    f.Speed = false;
    EXPECT_DOUBLE_EQ(TowPoints(car, nullptr, -1, f)[0].Y, 60.0);
    // Speed without a track length plots the time.
    f.Speed = true;
    f.TrackLength = 0;
    EXPECT_DOUBLE_EQ(TowPoints(car, nullptr, -1, f)[0].Y, 60.0);
    // No time unit: nothing instead of a division by it.
    f.Resolution = 0;
    EXPECT_TRUE(TowPoints(car, nullptr, -1, f).empty());
}

TEST(LapAnalysisCalc, TowSectionModeUsesTheGapAtEntry)
{
    TCompetitorInfo car;
    car.LapTimes.append(TLapTimes());
    for (int i = 0; i < 3; ++i) {
        TLapTimes l = Lap(60000);
        for (int k = 0; k < 2; ++k) {
            TSectionTimes st;
            st.SectionTime = k == 1 ? (i == 1 ? 0 : 12000) : 30000;
            st.GapOnTrack = 400 + i * 100 + k;
            l.Sections.append(st);
        }
        car.LapTimes.append(l);
    }
    car.Laps = 3;
    TSectionData section;
    section.Length = 0.5;
    TLapFigures f;
    f.Resolution = 1;
    f.TrackLength = 2.5;
    std::vector<TLapPoint> p = TowPoints(car, &section, 1, f);
    ASSERT_EQ(p.size(), 2u); // lap 2 has no time in the section
    EXPECT_DOUBLE_EQ(p[0].X, 0.401);
    EXPECT_DOUBLE_EQ(p[0].Y, 12.0);
    EXPECT_DOUBLE_EQ(p[1].X, 0.601);
    f.Speed = true;
    EXPECT_DOUBLE_EQ(TowPoints(car, &section, 1, f)[0].Y, 150.0);
    // A section index beyond a lap's sections, or a section without a length, draws nothing.
    EXPECT_TRUE(TowPoints(car, &section, 5, f).empty());
    section.Length = 0;
    EXPECT_TRUE(TowPoints(car, &section, 1, f).empty());
}

TEST(LapAnalysisCalc, BaseAndCompareLapPick)
{
    TCompetitorInfo p1;
    p1.BestLap.LapTime = 1;
    p1.OptimalLap.LapTime = 2;
    p1.BestRollingLap.LapTime = 3;
    TCompetitorInfo team;
    team.BestLap.LapTime = 4;
    TCompetitorInfo other;
    other.LapTimes.setLength(4);
    other.LapTimes[3].LapTime = 5;
    other.CurrentLapNumber = 3;
    TBaseLapSource s;
    s.P1 = &p1;
    s.TeamCar = &team;
    s.SpecificCar = &other;
    s.SpecificLap = 3;
    using B = TBaseLapItem;
    EXPECT_EQ(PickBaseLap(B::P1Best, s)->LapTime, 1);
    EXPECT_EQ(PickBaseLap(B::P1Optimal, s)->LapTime, 2);
    EXPECT_EQ(PickBaseLap(B::P1Rolling, s)->LapTime, 3);
    EXPECT_EQ(PickBaseLap(B::TeamBest, s)->LapTime, 4);
    EXPECT_EQ(PickBaseLap(B::SpecificCarLap, s)->LapTime, 5);
    EXPECT_EQ(PickBaseLap(B::Zero, s), nullptr);
    EXPECT_EQ(PickBaseLap(B::None, s), nullptr);
    s.SpecificLap = 4; // not driven
    EXPECT_EQ(PickBaseLap(B::SpecificCarLap, s), nullptr);
    s.SpecificLap = 0;
    EXPECT_EQ(PickBaseLap(B::SpecificCarLap, s), nullptr);
    s.FirstSpecificLap = 0; // the telemetry chart takes lap 0 too
    EXPECT_EQ(PickBaseLap(B::SpecificCarLap, s), &other.LapTimes[0]);
    s.P1 = nullptr;
    s.TeamCar = nullptr;
    EXPECT_EQ(PickBaseLap(B::P1Best, s), nullptr);
    EXPECT_EQ(PickBaseLap(B::TeamRolling, s), nullptr);

    using C = TCompareLapItem;
    EXPECT_EQ(PickCompareLap(C::Best, p1, 0)->LapTime, 1);
    EXPECT_EQ(PickCompareLap(C::Current, other, 0)->LapTime, 5);
    EXPECT_EQ(PickCompareLap(C::Specific, other, 3)->LapTime, 5);
    // "Specific Lap" not yet driven by this car, though another car has it.
    EXPECT_EQ(PickCompareLap(C::Specific, p1, 3), nullptr);
    EXPECT_EQ(PickCompareLap(C::Specific, other, -1), nullptr);
    EXPECT_EQ(PickCompareLap(C::None, other, 3), nullptr);

    EXPECT_EQ(BaseLapText(B::SpecificCarLap, QStringLiteral("12"), 7) + CompareLapText(C::Specific, 3),
              QStringLiteral("#12 Lap 7 vs.  Lap 3"));
    EXPECT_EQ(BaseLapText(B::P1Rolling, {}, 0) + CompareLapText(C::Rolling, 0),
              QStringLiteral("P1 Best Rolling Lap vs.  Best Rolling Lap"));
    EXPECT_TRUE(BaseLapText(B::Zero, {}, 0).isEmpty());
}

TEST(LapAnalysisCalc, P1ByRunType)
{
    TArrayOfScoreboard overall{{0, 0}, {5, 0}};
    TArrayOfScoreboard order{{0, 0}, {2, 0}};
    EXPECT_EQ(LapChartP1Index(QStringLiteral("R"), overall, order), 5);
    EXPECT_EQ(LapChartP1Index(QStringLiteral("Q"), overall, order), 2);
    EXPECT_EQ(LapChartP1Index(QStringLiteral("R"), TArrayOfScoreboard{{0, 0}}, order), 2);
    EXPECT_EQ(LapChartP1Index(QStringLiteral("R"), {}, {}), -1);
}

TEST(LapAnalysisCalc, AccumulatedDifferences)
{
    const DynArray<TTimeLine> lines = Lines({0, 1609.344, 3218.688});
    TLapFigures f;
    f.Resolution = 1;
    f.TrackLength = 2.5;
    // The same lap as base and compare (P1 against its own best): 0 at every line and at the lap end.
    const TLapTimes best = Crossed({100000, 130000, 160000}, 90000);
    std::vector<TLapPoint> p = AccumulatedDiffPoints(best, false, best, lines, f);
    ASSERT_EQ(p.size(), 4u);
    for (const TLapPoint& q : p)
        EXPECT_DOUBLE_EQ(q.Y, 0.0);
    EXPECT_DOUBLE_EQ(p[1].X, 1.0);
    EXPECT_EQ(p[2].Label, QStringLiteral("L2"));
    EXPECT_DOUBLE_EQ(p[3].X, 2.5);
    EXPECT_EQ(p[3].Label, QStringLiteral("L0"));

    // The "Zero" base and a current lap in progress: time since its first line, no lap-end point yet.
    const TLapTimes zero = ZeroLap(3, 2);
    TLapTimes current = Crossed({500000, 531000}, 0);
    p = AccumulatedDiffPoints(zero, true, current, lines, f);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_DOUBLE_EQ(p[0].Y, 0.0);
    EXPECT_DOUBLE_EQ(p[1].Y, 31.0);
    current = Crossed({500000, 531000, 562000}, 93000);
    p = AccumulatedDiffPoints(zero, true, current, lines, f);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_DOUBLE_EQ(p[3].Y, 93.0);
    // Speed over the "Zero" base: the average from the first line; none at line 0 (no time yet).
    f.Speed = true;
    p = AccumulatedDiffPoints(zero, true, current, lines, f);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[0].Y, 1.0 * 3600 * 1000 / 31000);
    EXPECT_DOUBLE_EQ(p[2].Y, 2.5 * 3600 * 1000 / 93000);

    // A real base: delta speed (base less compare); the whole-lap point is left out.
    const TLapTimes base = Crossed({100000, 130000, 160000}, 90000);
    const TLapTimes slower = Crossed({200000, 232000, 400000}, 95000);
    p = AccumulatedDiffPoints(base, false, slower, lines, f);
    ASSERT_EQ(p.size(), 2u); // line 0 (K, C 0) and line 2 (200 s behind) left out, lap end kept
    EXPECT_DOUBLE_EQ(p[0].Y, 1.0 * 3600 * 1000 * (1.0 / 30000 - 1.0 / 32000));
    f.Speed = false;
    p = AccumulatedDiffPoints(base, false, slower, lines, f);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_DOUBLE_EQ(p[1].Y, 2.0);
    EXPECT_DOUBLE_EQ(p[2].Y, 5.0);
    // A base line without a crossing gives no point there; no time unit, no points.
    const TLapTimes gap = Crossed({100000, 0, 160000}, 90000);
    EXPECT_EQ(AccumulatedDiffPoints(gap, false, slower, lines, f).size(), 2u);
    f.Resolution = 0;
    EXPECT_TRUE(AccumulatedDiffPoints(base, false, slower, lines, f).empty());
}

TEST(LapAnalysisCalc, SectionDifferences)
{
    DynArray<TSectionData> sections;
    const char* names[] = {"S1", "S1B", "S2", "STOPTIME", "P1", "S3"};
    for (int i = 0; i < 6; ++i) {
        TSectionData s;
        s.Name = QString::fromLatin1(names[i]);
        s.Alias = s.Name + QStringLiteral("a");
        s.Length = 0.5;
        s.LapDistance = 804.672 * (i + 1);
        sections.append(s);
    }
    EXPECT_FALSE(IsLapSection(sections, 0));
    EXPECT_TRUE(IsLapSection(sections, 1));
    EXPECT_TRUE(IsLapSection(sections, 2));
    EXPECT_FALSE(IsLapSection(sections, 3));
    EXPECT_FALSE(IsLapSection(sections, 4));
    EXPECT_FALSE(IsLapSection(sections, 9));

    const auto timed = [](std::initializer_list<int32_t> times, int64_t lapTime) {
        TLapTimes l;
        l.LapTime = lapTime;
        for (const int32_t t : times) {
            TSectionTimes st;
            st.SectionTime = t;
            l.Sections.append(st);
        }
        return l;
    };
    const TLapTimes base = timed({10000, 12000, 20000, 5000, 5000, 30000}, 82000);
    const TLapTimes cmp = timed({10500, 12500, 0, 5000, 5000, 130000}, 90000);
    TLapFigures f;
    f.Resolution = 1;
    std::vector<TLapPoint> p = SectionDiffPoints(base, false, cmp, sections, f);
    ASSERT_EQ(p.size(), 1u); // S1B; S2 has no compare time; S3 is a whole lap off
    EXPECT_EQ(p[0].Label, QStringLiteral("S1Ba"));
    EXPECT_DOUBLE_EQ(p[0].X, 1.0);
    EXPECT_DOUBLE_EQ(p[0].Y, 0.5);
    f.Speed = true;
    f.Metric = true;
    p = SectionDiffPoints(ZeroLap(0, 6), true, cmp, sections, f);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].Y, 0.5 * 1.609344 * 3600 * 1000 / 12500, 1e-9);
    EXPECT_NEAR(p[0].X, 1.609344, 1e-12);
}

TEST(LapAnalysisCalc, SeriesTitle)
{
    TCompetitorInfo car;
    car.CarNumber = QStringLiteral("12");
    car.FirstName = QStringLiteral("Ann");
    car.Engine = QStringLiteral("V8");
    EXPECT_EQ(CarSeriesTitle(car, false, false), QStringLiteral("12"));
    EXPECT_EQ(CarSeriesTitle(car, true, true), QStringLiteral("12-Ann-V8"));
    EXPECT_EQ(CarSeriesTitle(car, false, true), QStringLiteral("12-V8"));
}

} // namespace
