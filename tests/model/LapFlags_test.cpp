/*
 * Checks the passes that derive values from stored laps: the best lap without a tow, the best
 * sections, qualifying runs and their order, flags and gaps, and push-to-pass use. Each test fills
 * the global model with a few laps, runs one pass and reads the results back from the same
 * records. Laps are stored by number, with lap 0 in front, and times are in thousandths of a
 * second. One test repeats the gap rules in plain form over random laps and also requires that a
 * second pass writes nothing.
 */
#include "model/LapFlags.h"

#include "LapTestSupport.h"
#include "model/LapApply.h"
#include "util/NumberText.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace laptest;

namespace {

struct LapFlagsTest : ::testing::Test {
    void SetUp() override
    {
        ResetTrack();
        // Gaps are written as text and compared as text, such as "1.500", so the decimal separator
        // must not depend on the machine running the test.
        SetDecimalSeparator(QLatin1Char('.'));
    }
    void TearDown() override
    {
        ResetModelState();
        RefreshDecimalSeparator();
    }
    TCompetitorInfo& car(int32_t i = 0) { return LiveCompetitors[i]; }
};

void SetCrossing(TLapTimes& lap, int32_t line, int64_t timeToLine)
{
    // Grows the list only when it is too short, so crossings set earlier on the same lap stay. The
    // line is an index into the track's time lines.
    if (lap.Crossings.length() < LiveTrackData.TimeLines.length())
        lap.Crossings.setLength(LiveTrackData.TimeLines.length());
    lap.Crossings[line].TimeToLine = timeToLine;
}

} // namespace

// Non-tow laps ------------------------------------------------------------

TEST_F(LapFlagsTest, NonTowLapSkipsTowAndInvalidLapsAndKeepsMinimumGaps)
{
    AddCar(QStringLiteral("7"));
    // These become laps 1 to 5. The list has one more entry than that, as index 0 belongs to lap
    // 0.
    SetLaps(car(), {100000, 90000, 92000, 95000, 97000});
    car().LastLapTime = 97000;
    car().BestLapTime = 90000;
    car().LapTimes[2].LapStatus = QStringLiteral("TOWLAP");         // fastest, but a tow lap
    SetCrossing(car().LapTimes[3], 0, 50000);                        // close behind at the control line
    SetCrossing(car().LapTimes[4], 2, 30000);                        // close at a line that is no straight
    car().LapTimes[4].GapOnTrack = 80000;

    RecalculateNonTowLaps();

    // Lap 2 (90000) is out as a tow lap and lap 3 (92000) through its gap of 50000 at the control
    // line. Of the rest, lap 4 with 95000 is the fastest.
    EXPECT_EQ(car().NonTowLap, 4);
    EXPECT_EQ(car().NonTowTime, 95000);
    EXPECT_EQ(car().BestNonTowLap.Lap, 4);
    EXPECT_EQ(car().LapTimes[3].MinGapOnStraights, 50000);
    // The control-line crossing stored with lap 3 ends lap 2.
    EXPECT_EQ(car().LapTimes[2].MinGapOnStraights, 50000);
    EXPECT_EQ(car().LapTimes[4].MinimumGap, 30000);
    EXPECT_EQ(car().LapTimes[4].MinGapOnStraights, 97000);
    EXPECT_EQ(car().LapTimes[1].MinimumGap, 97000); // no gap on track: the last lap time
    EXPECT_EQ(car().NonTowRank, 1);                  // the non-tow order ran
}

TEST_F(LapFlagsTest, TowLapNeverNonTowAndShortCarsHaveNone)
{
    AddCar(QStringLiteral("7"));
    SetLaps(car(), {90000});
    car().LastLapTime = car().BestLapTime = 90000;
    AddCar(QStringLiteral("8"));
    SetLaps(car(1), {90000, 91000});
    // Both laps of this car are ruled out, one by each status, so the car ends with no lap and no
    // time rather than with its least bad one.
    car(1).LapTimes[1].LapStatus = QStringLiteral("TOWLAP");
    car(1).LapTimes[2].LapStatus = QStringLiteral("INVALIDATED");
    car(1).LastLapTime = car(1).BestLapTime = 91000;

    RecalculateNonTowLaps();

    // One completed lap is a non-tow lap of its own; lap 0 never is.
    EXPECT_EQ(car().NonTowLap, 1);
    EXPECT_EQ(car(1).NonTowTime, 0);
    EXPECT_EQ(car(1).NonTowLap, 0);

    // The lap record itself is still stored. The number of completed laps decides, and the result
    // of the pass before has to be cleared.
    LiveCompetitors[0].Laps = 0;
    RecalculateNonTowLaps();
    EXPECT_EQ(car().NonTowTime, 0);
    EXPECT_EQ(car().NonTowLap, 0);
}

TEST_F(LapFlagsTest, TowFilterWithoutNonTowLapKeepsTheBestLap)
{
    // With the filter on, a non-tow lap could take the place of the best lap. None exists here, so
    // the best lap must stay instead of being emptied.
    TowFilter = true;
    AddCar(QStringLiteral("7"));
    SetLaps(car(), {96000, 95000, 97000});
    for (int32_t k = 1; k <= 3; ++k)
        SetCrossing(car().LapTimes[k], 0, 20000); // always in a tow
    car().LastLapTime = 97000;
    car().BestLapTime = 95000;
    car().FastLap = 2;
    car().BestLap.Lap = 2;

    RecalculateNonTowLaps();

    EXPECT_EQ(car().NonTowTime, 0);
    EXPECT_EQ(car().NonTowLap, 0);
    EXPECT_EQ(car().BestLapTime, 95000);
    EXPECT_EQ(car().BestLap.Lap, 2);
    EXPECT_EQ(car().BestLap.LapTime, 95000);
}

TEST_F(LapFlagsTest, BestSectionsRespectMinimumsAndTheSessionOptimalNeedsEverySection)
{
    AddCar(QStringLiteral("7"));
    SetLaps(car(), {100000, 98000});
    car().LastLapTime = car().BestLapTime = 98000;
    // Car 7 has its best S1 in lap 2 and its best S2 in lap 1, so its optimal lap is put together
    // from two laps.
    SetSections(car().LapTimes[1], {40000, 60000});
    SetSections(car().LapTimes[2], {38000, 61000});
    AddCar(QStringLiteral("8"));
    SetLaps(car(1), {101000});
    car(1).LastLapTime = car(1).BestLapTime = 101000;
    SetSections(car(1).LapTimes[1], {39500, 0});

    // 38.0 s in S1 is below the section's minimum: not a best.
    SectionTimesScratch[0].SectionTime = 39000;
    RecalculateNonTowLaps();

    // 38000 is below the minimum of 39000, which leaves 40000 from lap 1; with 60000 that makes
    // 100000.
    EXPECT_EQ(car().OptimalLap.Sections[0].SectionTime, 40000);
    EXPECT_EQ(car().OptimalLap.Sections[1].SectionTime, 60000);
    EXPECT_EQ(car().OptimalLap.LapTime, 100000);
    EXPECT_EQ(car(1).OptimalLap.LapTime, 0); // no S2 time yet
    // The session takes each section from the fastest car: 39500 from car 8, which is above the
    // minimum, and 60000 from car 7, together 99500. Here SectionName holds the number of the car
    // that set the time, not the name of the section.
    EXPECT_EQ(OptimalLap.Sections[0].SectionTime, 39500);
    EXPECT_EQ(OptimalLap.Sections[0].SectionName, QStringLiteral("8"));
    EXPECT_EQ(OptimalLap.Sections[1].SectionName, QStringLiteral("7"));
    EXPECT_EQ(OptimalLap.LapTime, 99500);

    // Without a minimum every positive time can be a best.
    SectionTimesScratch[0].SectionTime = 0;
    RecalculateNonTowLaps();
    EXPECT_EQ(car().OptimalLap.Sections[0].SectionTime, 38000);

    // Nobody has an S2 time: no session optimal lap.
    car().LapTimes[1].Sections[1].SectionTime = 0;
    car().LapTimes[2].Sections[1].SectionTime = 0;
    // Car 8 never had an S2 time, so now no car has one. The totals from the pass before must go
    // back to 0 instead of standing for an incomplete lap.
    RecalculateNonTowLaps();
    EXPECT_EQ(OptimalLap.LapTime, 0);
    EXPECT_EQ(car().OptimalLap.LapTime, 0);
}

// Qualifying runs -----------------------------------------------------------

namespace {

// One car with exactly one possible run of four laps, 3 to 6. Lap 7 is stored but not completed,
// because a run is confirmed by the lap that follows it.
struct QualifyingTest : LapFlagsTest {
    void SetUp() override
    {
        LapFlagsTest::SetUp();
        LiveSessionInfo.QLaps = 4;
        AddCar(QStringLiteral("7"));
        // Laps 1..7 stored, 6 completed; laps 3..6 are clean.
        SetLaps(car(), {50000, 49000, 40000, 41000, 42000, 43000, 44000});
        car().Laps = 6;
        for (int32_t k = 3; k <= 7; ++k)
            car().LapTimes[k].GapOnTrack = 100000;
    }
};

} // namespace

TEST_F(QualifyingTest, RunOfCleanLapsWithTheLapBefore)
{
    CalcQualifyingRun(car(), 1);
    EXPECT_EQ(car().QTime, 40000 + 41000 + 42000 + 43000);
    EXPECT_EQ(car().QRunStartLap, 3);
    EXPECT_EQ(car().QLaps, 4);
    EXPECT_EQ(car().QStatus, QStringLiteral("Calc."));
    // Five records for a run of four: the lap before the run, lap 2, is kept in front of laps 3 to
    // 6.
    ASSERT_EQ(car().QualifyingLaps.length(), 5);
    EXPECT_EQ(car().QualifyingLaps[0].Lap, 2);
    EXPECT_EQ(car().QualifyingLaps[4].Lap, 6);

    // A slower run later does not replace it.
    car().LapTimes[3].LapTime = 60000;
    // The same four laps now add up to 186000. The earlier 166000 stays, although the lap it was
    // made from has changed.
    CalcQualifyingRun(car(), 1);
    EXPECT_EQ(car().QTime, 166000);
}

TEST_F(QualifyingTest, NoLapAfterTheRunOrAnUncleanLapGivesNA)
{
    // Seven entries are laps 0 to 6. The run still gets its time, but its status stays open
    // without a lap after it.
    car().LapTimes.setLength(7); // lap 7 not stored yet
    CalcQualifyingRun(car(), 1);
    EXPECT_EQ(car().QTime, 166000);
    EXPECT_EQ(car().QStatus, QStringLiteral("N/A"));

    TCompetitorInfo other = car();
    // Time and start lap are cleared so that the run found above can't stand in for a new one.
    other.QTime = 0;
    other.QRunStartLap = 0;
    // The laps need a list of their own: a copied car shares them, and the flag written next would
    // otherwise reach the first car too.
    other.LapTimes = car().LapTimes.copy();
    // Lap 5 lies inside the only possible run, so one bad flag leaves no run at all.
    other.LapTimes[5].TrackStatus = QStringLiteral("GY"); // not exactly green
    CalcQualifyingRun(other, 1);
    EXPECT_EQ(other.QTime, 0);
    EXPECT_EQ(other.QStatus, QStringLiteral("N/A"));
}

TEST_F(LapFlagsTest, QualifyingOrderFullRunsFirstTiesByRank)
{
    LiveSessionInfo.QLaps = 4;
    auto add = [](const char* number, int32_t qTime, int32_t qLaps, int32_t rank) {
        const int32_t i = AddCar(QString::fromLatin1(number));
        TCompetitorInfo& c = LiveCompetitors[i];
        c.QTime = qTime;
        c.QLaps = qLaps;
        c.Rank = rank;
        c.ElapsedTime = 0;
        return i;
    };
    // Cars "1" and "3" tie at 400000 with full runs, so their overall ranks 3 and 2 put "3" ahead.
    // "P1" has by far the smallest time, yet it is listed behind car "2", which has no run.
    add("1", 400000, 4, 3);
    add("2", 0, 0, 1);
    add("3", 400000, 4, 2);
    add("P1", 1000, 4, 4);
    const int32_t parked = add("5", 390000, 3, 5);
    car(parked).ElapsedTime = -1;
    car(parked).Status = QStringLiteral("IN PIT");

    UpdateQualifyingOrder();

    const std::vector<int32_t> expected {2, 0, 1, 3, 4};
    // Five cars give six entries, as places count from 1.
    ASSERT_EQ(Scoreboards[2].length(), 6);
    for (int32_t p = 1; p <= 5; ++p) {
        EXPECT_EQ(Scoreboards[2][p].CompetitorIndex, expected[size_t(p - 1)]) << p;
        // The order is written to the overall scoreboard as well, not just to the one for
        // qualifying.
        EXPECT_EQ(Scoreboards[1][p].CompetitorIndex, expected[size_t(p - 1)]) << p;
        EXPECT_EQ(Scoreboards[2][p].Laps, car(expected[size_t(p - 1)]).QLaps);
    }
    EXPECT_EQ(car(2).QualifyingRank, 1);
    EXPECT_EQ(car(1).QualifyingRank, 3);
    EXPECT_EQ(car(3).QualifyingRank, 0); // "P…" cars are listed, not ranked
    // The rank is the place in the list and isn't closed up: "P1" holds place 4 without a rank,
    // and the next car still gets 5.
    EXPECT_EQ(car(4).QualifyingRank, 5);
}

// Flags and gaps ------------------------------------------------------------

namespace {

// A period has a start only and lasts until the next one begins, so the callers add them in order
// of time.
void AddFlag(const char* flag, int32_t start)
{
    TFlagInfo f;
    f.TrackStatus = QString::fromLatin1(flag);
    f.StartTime = start;
    FlagList.append(f);
}

// Place 1 of a lap's order is the leader and index 0 is unused. A third entry leaves room for a
// second car, which the class test fills in.
void AddLeaderLap(int32_t lap, int32_t elapsed)
{
    if (LapOrder.length() <= lap)
        LapOrder.setLength(lap + 1);
    LapOrder[lap].setLength(3);
    LapOrder[lap][1].ElapsedTime = elapsed;
}

} // namespace

TEST_F(LapFlagsTest, FlagsFollowThePeriodsAndGapsTheLapChart)
{
    AddFlag("Y", 1000);
    AddFlag("G", 5000);
    AddCar(QStringLiteral("7"));
    TCompetitorInfo& c = car();
    c.LapTimes.setLength(4);
    c.LapTimes[0].ElapsedTime = 500;
    c.LapTimes[0].TrackStatus = QStringLiteral("X");
    c.LapTimes[1].ElapsedTime = 5000; // exactly at the start of green
    c.LapTimes[2].ElapsedTime = 3000;
    c.LapTimes[0].Crossings.setLength(1);
    // The same 500 as the lap's own time, yet the outcome differs: before the first period a lap
    // keeps the flag it has, while a crossing takes the flag of the first period.
    c.LapTimes[0].Crossings[0].ElapsedTime = 500;
    SetSections(c.LapTimes[1], {0});
    c.LapTimes[1].Sections[0].ElapsedTime = 4999;
    LineCrossings.setLength(1);
    LineCrossings[0].Crossings.setLength(1);
    LineCrossings[0].Crossings[0].ElapsedTime = 6000;
    LapDetails.setLength(1);
    LapDetails[0].LineCrossings = LineCrossings.copy();

    UpdateLapFlagsAndGaps();

    EXPECT_EQ(c.LapTimes[0].TrackStatus, QStringLiteral("X")); // before every period
    EXPECT_EQ(c.LapTimes[1].TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(c.LapTimes[2].TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(c.LapTimes[0].Crossings[0].TrackStatus, QStringLiteral("Y")); // the first period
    EXPECT_EQ(c.LapTimes[1].Sections[0].TrackStatus, QStringLiteral("Y"));
    EXPECT_EQ(LineCrossings[0].Crossings[0].TrackStatus, QStringLiteral("G"));
}

TEST_F(LapFlagsTest, GapToTheLeaderInLapsOrSeconds)
{
    for (int32_t l = 1; l <= 4; ++l)
        AddLeaderLap(l, l * 100000);
    AddCar(QStringLiteral("7"));
    TCompetitorInfo& c = car();
    c.LapTimes.setLength(4);
    c.LapTimes[1].Rank = 2;
    // The leader ends laps at 100000, 200000, 300000 and 400000. At 301000 the last one ended is
    // lap 3, so this car on lap 1 is 3 - 1 = 2 laps down.
    c.LapTimes[1].ElapsedTime = 301000; // two laps after the leader's lap 1
    c.LapTimes[2].Rank = 2;
    // At 201500 the leader has also just ended lap 2, so the gap is given as time: 201500 - 200000
    // = 1500, written "1.500".
    c.LapTimes[2].ElapsedTime = 201500;
    c.LapTimes[3].Rank = 1;
    // In the lead there is no gap to show, and texts left from an earlier place must be emptied.
    c.LapTimes[3].Diff = QStringLiteral("old");
    c.LapTimes[3].Gap = QStringLiteral("old");

    UpdateLapFlagsAndGaps(); // no flag periods: only the gaps

    EXPECT_EQ(c.LapTimes[1].Diff, QStringLiteral("2L"));
    EXPECT_EQ(c.LapTimes[1].LeaderLap, 3);
    EXPECT_EQ(c.LapTimes[2].Diff, QStringLiteral("1.500"));
    EXPECT_EQ(c.LapTimes[2].LeaderLap, 2);
    EXPECT_EQ(c.LapTimes[3].LeaderLap, 3);
    EXPECT_TRUE(c.LapTimes[3].Diff.isEmpty());
    EXPECT_TRUE(c.LapTimes[3].Gap.isEmpty());
}

TEST_F(LapFlagsTest, ClassLeaderLapFollowsTheTeamCarsClass)
{
    // Car 1 (class 0) leads overall; car 2 leads class 1, car 3 (the team car) follows it.
    const int32_t a = AddCar(QStringLiteral("1"));
    const int32_t b = AddCar(QStringLiteral("2"));
    const int32_t t = AddCar(QStringLiteral("3"));
    car(a).ClassNr = 0;
    car(b).ClassNr = 1;
    car(t).ClassNr = 1;
    car(a).Laps = 5;
    car(b).Laps = 4;
    car(t).Laps = 3;
    EXPECT_EQ(TeamClassLeaderLaps(), 0); // no team car
    for (int32_t l = 1; l <= 3; ++l) {
        AddLeaderLap(l, l * 100000);
        LapOrder[l][1].CarNumber = QStringLiteral("1");
        LapOrder[l][2].CarNumber = QStringLiteral("2");
        // Car 2 ends its laps at 110000, 220000 and 330000, each time after car 1, so the class
        // leader is in second place of the lap order.
        LapOrder[l][2].ElapsedTime = l * 110000;
    }
    OwnCar = car(t);
    // The 4 laps of car 2, not the 5 of the overall leader, who runs in another class.
    EXPECT_EQ(TeamClassLeaderLaps(), 4);
    car(t).LapTimes.setLength(3);
    car(t).LapTimes[1].ElapsedTime = 115000; // car 2 ended lap 1 at 110000, lap 2 at 220000
    car(t).LapTimes[2].ElapsedTime = 220000; // a tie counts as ended
    UpdateLapFlagsAndGaps();
    EXPECT_EQ(car(t).LapTimes[0].ClassLeaderLap, 0);
    EXPECT_EQ(car(t).LapTimes[1].ClassLeaderLap, 1);
    EXPECT_EQ(car(t).LapTimes[2].ClassLeaderLap, 2);
}

TEST_F(LapFlagsTest, LineCrossingLogRowsTakeTheFlagLetter)
{
    SessionDb db;
    db.open();
    AddFlag("Yellow", 1000);
    AddFlag("G", 5000);
    lv::Table& t = *tblLineCrossingLog;
    // The row at 0 keeps its "G", while the one at 500 takes the first period's flag though it
    // starts at 1000. Of "Yellow" just the first letter is stored.
    for (int32_t elapsed : {0, 500, 3000, 6000}) {
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QStringLiteral("7"));
        t.setInt(u"ElapsedTime", elapsed);
        t.setText(u"TrackStatus", QStringLiteral("G"));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }

    UpdateLapFlagsAndGaps();

    QStringList flags;
    // Sorted by time, as SQL promises no order of rows without it and the expected list follows
    // the times above.
    lv::Statement st = dbSession->prepare(QStringLiteral("SELECT TrackStatus FROM LineCrossingLog ORDER BY ElapsedTime"));
    while (st.step() == lv::Statement::Row)
        flags << st.textValue(0);
    EXPECT_EQ(flags, (QStringList {"G", "Y", "Y", "G"}));
}

// The gaps of each lap worked out the plain way, crossing by crossing, over
// random laps, speed-trap lists and crossings past the known lines; a second
// pass that changes nothing leaves every lap unwritten.
TEST_F(LapFlagsTest, GapsMatchThePlainRuleOverRandomLaps)
{
    std::mt19937 random(20261215);
    // Names are looked up with a comma on both sides, so a name matches as a whole and not as part
    // of a longer one.
    const QString lists[] = {QString(), QStringLiteral(",SF,"), QStringLiteral(",T1,PO,"), QStringLiteral(",XX,")};
    // With an empty list all lines count, even a crossing past the known lines, which has no name.
    // With a list such a crossing never counts.
    const auto countsPlain = [](const QString& name) {
        if (SpeedTrapLines.isEmpty())
            return true;
        return !name.isEmpty() && SpeedTrapLines.contains(QLatin1Char(',') + name + QLatin1Char(','));
    };
    for (int round = 0; round < 40; ++round) {
        ResetTrack();
        SpeedTrapLines = lists[round % 4];
        const int32_t lines = LiveTrackData.TimeLines.length();
        for (int car = 0; car < 3; ++car) {
            TCompetitorInfo& c = LiveCompetitors[AddCar(QString::number(car + 1))];
            const int laps = 1 + int(random() % 12);
            c.LapTimes.setLength(laps + 1);
            for (int k = 1; k <= laps; ++k) {
                TLapTimes& lap = c.LapTimes[k];
                lap.Lap = k;
                lap.LapTime = 90000 + int64_t(random() % 5000);
                lap.LapStatus = QStringLiteral("T");
                lap.GapOnTrack = int32_t(random() % 3) == 0 ? 0 : int32_t(random() % 200000);
                lap.Crossings.setLength(lines + int32_t(random() % 2)); // sometimes one past the known lines
                for (TCrossingInfo& x : lap.Crossings)
                    x.TimeToLine = int64_t(random() % 4) == 0 ? 0 : int64_t(random() % 150000);
            }
            c.Laps = laps;
            c.LastLapTime = c.BestLapTime = 90000;
        }
        DisplayCompetitors = LiveCompetitors;
        RecalculateNonTowLaps();
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
            const DynArray<TLapTimes>& laps = c.LapTimes;
            for (int32_t k = 1; k <= c.Laps; ++k) {
                const TLapTimes& lap = laps[k];
                // The gap on track may exceed the last lap time and is taken as it is; the last
                // lap time only steps in when there is no gap. The gap on straights, by contrast,
                // starts from the last lap time and can't rise above it.
                int64_t minimum = lap.GapOnTrack != 0 ? lap.GapOnTrack : c.LastLapTime;
                int64_t straights = c.LastLapTime;
                for (int32_t m = 0; m < lap.Crossings.length(); ++m) {
                    const int64_t t = lap.Crossings[m].TimeToLine;
                    // A time of 0 means no gap was measured at that line; taken as a number, it
                    // would win over every real gap.
                    if (t <= 0)
                        continue;
                    minimum = std::min(minimum, t);
                    if (countsPlain(m < lines ? LiveTrackData.TimeLines[m].Name : QString()))
                        straights = std::min(straights, t);
                }
                // The crossing that ends lap k is stored with lap k + 1, so it is taken from
                // there. The newest lap has no next one and does without.
                if (countsPlain(LiveTrackData.ControlLine) && k + 1 < laps.length()
                    && laps[k + 1].Crossings.isValidIndex(LiveTrackData.ControlLineIndex)) {
                    const int64_t t = laps[k + 1].Crossings[LiveTrackData.ControlLineIndex].TimeToLine;
                    if (t > 0)
                        straights = std::min(straights, t);
                }
                ASSERT_EQ(lap.MinimumGap, minimum) << "round " << round << " car " << c.CarNumber.toStdString() << " lap " << k;
                ASSERT_EQ(lap.MinGapOnStraights, straights) << "round " << round << " lap " << k;
            }
        }
        // Clears the marks left by the setup and the first pass, so that what is read below comes
        // from the second pass alone.
        for (TCompetitorInfo& c : LiveCompetitors)
            c.LapTimes.takeWriteMark();
        RecalculateNonTowLaps();
        for (TCompetitorInfo& c : LiveCompetitors)
            EXPECT_EQ(c.LapTimes.takeWriteMark().lowest, std::numeric_limits<int32_t>::max()) << "round " << round;
    }
}

TEST(PushToPass, UsedIsHeldAtTheFieldsRange)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t before, after, used;
    } cases[] = {
        {10, 4, 6}, {4, 10, -6}, {-5, -5, 0}, {0, lo, hi}, {hi, lo, hi}, {lo, 1, lo}, {lo, hi, lo}, {hi, -1, hi},
    };
    for (const auto& k : cases)
        EXPECT_EQ(PushToPassUsed(k.before, k.after), k.used) << k.before << " " << k.after;

    // A lap completed while the feed's push-to-pass left reads as the lowest
    // whole number: the lap before had some left, so this lap used it all and more.
    ResetModelState();
    TCompetitorInfo c;
    c.LapTimes.setLength(3);
    c.Laps = 2;
    c.LapTimes[1].OTRemain = 0;
    c.PushToPass = lo;
    TLapTimes lap;
    StampLapRecord(c, lap);
    // What is left is stored unchanged; just the use, 0 minus the lowest number, is held at the
    // top of the range. As it is above 0, the lap also counts as one with push-to-pass used.
    EXPECT_EQ(lap.OTRemain, lo);
    EXPECT_EQ(lap.OTUsed, hi);
    EXPECT_TRUE(lap.OTUsedInLap);
}
