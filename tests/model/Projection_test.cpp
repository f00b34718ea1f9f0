/*
 * Checks the lap time and place projected for a car from its latest line crossing. The fixture
 * puts three cars in a running order with the last one 40 s into its lap; a test then fills in the
 * sources it wants used, such as best laps, a gap or the default lap, calls
 * UpdateProjectedPosition and reads the results off the car. A derived fixture adds oval
 * qualifying, where a total over several laps is projected and the car is ranked among logged
 * crossings. The last test stands apart and sets the projected order's quick check against a full
 * rebuild under random edits.
 */
#include "model/Projection.h"

#include "LapTestSupport.h"
#include "model/SecondaryOrders.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace laptest;

namespace {

// Car "7" (index 0) is 40 s into its lap at T1, third in the running order
// behind "1" and "2".
struct ProjectionTest : ::testing::Test {
    void SetUp() override
    {
        ResetTrack();
        AddCar(QStringLiteral("1"));
        AddCar(QStringLiteral("2"));
        me = AddCar(QStringLiteral("7"));
        LiveCompetitors[0].BestLapTime = 90000;
        LiveCompetitors[1].BestLapTime = 95000;
        SetOrder(0, {0, 1, me});
        TCompetitorInfo& c = car();
        c.Rank = 3;
        // Index 1 and the name T1 mean the same line here, which is why the tests put the matching
        // times in Crossings[1].
        c.Telemetry.TimeLineIndex = 1;
        c.Telemetry.LastLine = QStringLiteral("T1");
        // The difference of the two crossing times, 1040000 - 1000000, is the 40000 into the lap
        // that the expected deltas below are built on.
        c.PrevLineCrossingTime = 1000000;
        c.LineCrossingTime = 1040000;
        DisplaySessionInfo = LiveSessionInfo;
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car() { return LiveCompetitors[me]; }
    int32_t me = -1;
};

// A best lap of 90 s ending at 190 s that was 38 s in at T1.
TLapTimes BestLapAtT1(int64_t intoLap)
{
    TLapTimes best;
    best.Lap = 2;
    best.LapTime = 90000;
    best.ElapsedTime = 190000;
    best.Crossings.setLength(4);
    // The lap began at 190000 - 90000 = 100000, so an intoLap of 38000 puts the crossing at
    // 138000.
    best.Crossings[1].ElapsedTime = 100000 + intoLap;
    return best;
}

} // namespace

TEST_F(ProjectionTest, InactiveCarIsNotProjected)
{
    car().Status = QStringLiteral("IN PIT");
    car().BestLapTime = 99000;
    // Leftovers of an earlier projection, which must be cleared to 0 while ProjectedBestTime falls
    // back to the car's own best lap.
    car().ProjectedPosition = 5;
    car().ProjectedTime = 12345;
    UpdateProjectedPosition(car());
    EXPECT_EQ(car().ProjectedPosition, 0);
    EXPECT_EQ(car().ProjectedTime, 0);
    EXPECT_EQ(car().ProjectedBestTime, 99000);
}

TEST_F(ProjectionTest, ProjectionChainTakesTheFirstSourceThatApplies)
{
    struct Case {
        const char* name;
        std::function<void(TCompetitorInfo&)> setup;
        int32_t projected;
    };
    const Case cases[] = {
        {"fastest lap plus the delta at the line",
         [](TCompetitorInfo& c) {
             // 40000 now against 38000 in the best lap is 2000 slower, hence 90000 + 2000.
             c.LapTimes.setLength(3);
             c.LapTimes[2] = BestLapAtT1(38000);
             c.FastLap = 2;
             c.BestLap = c.LapTimes[2];
         },
         92000},
        {"best lap without a crossing at the line",
         [](TCompetitorInfo& c) { c.BestLap.LapTime = 90000; },
         90000},
        {"reference car's time at the line",
         [](TCompetitorInfo& c) {
             LiveCompetitors[0].BestLap = BestLapAtT1(36000);
             c.ElapsedTime = 500000;
         },
         90000 + 40000 - 36000},
        {"rolling lap of a car alone",
         [](TCompetitorInfo& c) {
             // A car whose prior car is itself has the track alone, so its gap is a whole lap.
             c.PriorCar = c.CarNumber;
             c.GapOnTrack = 93000;
         },
         93000},
        {"default lap",
         [](TCompetitorInfo&) {
             // The default lap has 100000 - 45000 = 55000 left after this line; with the 40000
             // already used that makes 95000.
             DefaultLap.LapTime = 100000;
             DefaultLap.Crossings.setLength(2);
             DefaultLap.Crossings[1].ElapsedTime = 45000;
         },
         40000 + 100000 - 45000},
        {"nothing known", [](TCompetitorInfo&) {}, -1},
    };
    for (const Case& k : cases) {
        // Runs once more for each case, with no TearDown in between, so SetUp itself has to wipe
        // what the case before left. A default lap that survived would give the last case 95000
        // instead of -1.
        SetUp();
        k.setup(car());
        UpdateProjectedPosition(car());
        EXPECT_EQ(car().ProjectedTime, k.projected) << k.name;
        EXPECT_EQ(car().TimeToLine, 40000) << k.name;
        EXPECT_EQ(car().DriverIdIndex, -1) << k.name;
    }
    // The last case: nothing known is no reason to rank first.
    EXPECT_EQ(car().ProjectedBestTime, 0);
    // With no projection the car keeps its running rank, 3.
    EXPECT_EQ(car().ProjectedPosition, 3);
}

// Times at the top of their 64 bits, which the feed may send, hold the
// projection at the top of its 32 bits instead of wrapping round.
TEST_F(ProjectionTest, ProjectionFromTimesAtTheTopOfTheRangeIsHeld)
{
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        std::function<void(TCompetitorInfo&)> setup;
    };
    const Case cases[] = {
        {"fastest lap",
         [](TCompetitorInfo& c) {
             c.LapTimes.setLength(3);
             c.LapTimes[2] = BestLapAtT1(38000);
             c.LapTimes[2].LapTime = top;
             c.FastLap = 2;
             // Copied after LapTime is raised, so both records hold the huge time.
             c.BestLap = c.LapTimes[2];
         }},
        {"reference car's time at the line",
         [](TCompetitorInfo& c) {
             LiveCompetitors[0].BestLap = BestLapAtT1(36000);
             LiveCompetitors[0].BestLapTime = top;
             LiveCompetitors[1].BestLapTime = top;
             c.ElapsedTime = 500000;
         }},
        {"default lap after a crossing at the top",
         [](TCompetitorInfo& c) {
             // The time into the lap is then the largest 64-bit value itself; adding the default
             // lap's remaining 180000 - 45000 = 135000 would wrap to a negative number.
             c.PrevLineCrossingTime = 0;
             c.LineCrossingTime = top;
             DefaultLap.LapTime = 180000;
             DefaultLap.Crossings.setLength(2);
             DefaultLap.Crossings[1].ElapsedTime = 45000;
         }},
    };
    for (const Case& k : cases) {
        SetUp();
        k.setup(car());
        UpdateProjectedPosition(car());
        EXPECT_EQ(car().ProjectedTime, std::numeric_limits<int32_t>::max()) << k.name;
    }
}

TEST_F(ProjectionTest, DeltasAgainstOwnBestAndReferenceCar)
{
    car().BestLap = BestLapAtT1(38000);
    LiveCompetitors[0].BestLap = BestLapAtT1(37000);
    // Slower than the projection, so the 92000 expected as ProjectedBestTime can only come from
    // the projected lap.
    car().BestLapTime = 99000;
    UpdateProjectedPosition(car());
    EXPECT_EQ(car().DeltaToBestAtLine, 2000);
    // Measured against the leader's 37000 at T1: 40000 - 37000.
    EXPECT_EQ(car().LeaderDeltaAtLine, 3000);
    EXPECT_EQ(car().ProjectedTime, 92000);
    EXPECT_EQ(car().ProjectedBestTime, 92000);
    // 92 s beats the 95 s of the second car but not the leader's 90 s.
    EXPECT_EQ(car().ProjectedPosition, 2);
}

TEST_F(ProjectionTest, SectionDeltasWithUseSectionTime)
{
    UseSectionTime = true;
    car().Laps = 2;
    car().LapTimes.setLength(4);
    // The car has two laps done, so index 3 is the lap in progress, and its second section is
    // still 0.
    SetSections(car().LapTimes[3], {41000, 0}); // S1 done in the lap in progress
    car().BestLap.Lap = 2;
    car().BestLap.LapTime = 90000;
    SetSections(car().BestLap, {39000, 51000});
    LiveCompetitors[0].BestLap.LapTime = 88000;
    SetSections(LiveCompetitors[0].BestLap, {38500, 49500});
    UpdateProjectedPosition(car());
    // 41000 against 39000 in the own best lap; the leader's 38500 gives the 2500 below.
    EXPECT_EQ(car().SectorDeltaToBest, 2000);
    EXPECT_EQ(car().DeltaToBestAtLine, 2000); // no crossing at the line in the best lap
    EXPECT_EQ(car().LeaderDeltaAtLine, 2500);
}

TEST_F(ProjectionTest, RollingLapAtATrapLineIsNoBestRollingLap)
{
    TCompetitorInfo& c = car();
    c.Laps = 2;
    c.CurrentLapNumber = 3;
    c.LapTimes.setLength(4);
    c.LapTimes[2].Crossings.setLength(4);
    // The same line one lap earlier: 500000 - 410000 gives the rolling lap of 90000.
    c.LapTimes[2].Crossings[1].ElapsedTime = 410000;
    SetSections(c.LapTimes[3], {41000, 0});
    SetSections(c.LapTimes[2], {42000, 52000});
    c.Telemetry.LastCrossingTime = 500000;
    c.Telemetry.LastLine = QStringLiteral("T1T");

    UpdateProjectedPosition(c);
    // A trap line still yields a rolling time; it only may not set the best rolling lap, which
    // stays at 0.
    EXPECT_EQ(c.LastSpeedTime, 90000);
    EXPECT_EQ(c.BestRollingLap.LapTime, 0);

    c.Telemetry.LastLine = QStringLiteral("T1");
    c.Telemetry.OTRemain = 2.5;
    UpdateProjectedPosition(c);
    // The sections below add up to 93000, so this time comes from the two crossings and not from
    // them.
    EXPECT_EQ(c.BestRollingLap.LapTime, 90000);
    EXPECT_EQ(c.BestRollingLap.Lap, 3);
    EXPECT_EQ(c.BestRollingLap.OTRemain, 2); // halves to even
    ASSERT_EQ(c.BestRollingLap.Sections.length(), 2);
    // The rolling lap ends at T1, so its first section is from lap 3 and its second from lap 2, as
    // lap 3 has not reached that one yet.
    EXPECT_EQ(c.BestRollingLap.Sections[0].SectionTime, 41000); // this lap's
    EXPECT_EQ(c.BestRollingLap.Sections[1].SectionTime, 52000); // the lap before's
    // The record has lists of its own.
    EXPECT_FALSE(c.BestRollingLap.Sections.sharesWith(c.LapTimes[3].Sections));
}

TEST_F(ProjectionTest, LoneCarTakesItsGapAsRollingLap)
{
    car().PriorCar = car().CarNumber;
    // No earlier crossing at the line is set up, so the gap is what gives the rolling time.
    car().GapOnTrack = 88000;
    car().Telemetry.LastCrossingTime = 500000;
    UpdateProjectedPosition(car());
    EXPECT_EQ(car().LastSpeedTime, 88000);
}

namespace {

struct OvalQualifyingTest : ProjectionTest {
    SessionDb db;
    void SetUp() override
    {
        // The base comes first because it resets the track and sets me, which SetOrder below
        // needs.
        ProjectionTest::SetUp();
        db.open();
        LiveTrackData.IsOval = true;
        LiveSessionInfo.RunType = QStringLiteral("Q");
        LiveSessionInfo.QLaps = 4;
        LiveCompetitors[0].QLaps = 4;
        LiveCompetitors[0].QTime = 260000;
        LiveCompetitors[1].QLaps = 4;
        LiveCompetitors[1].QTime = 280000;
        SetOrder(2, {0, 1, me});
        TCompetitorInfo& c = car();
        // Two of the four qualifying laps are done in 180000, so two more have to be projected at
        // the car's pace.
        c.QLaps = 2;
        c.QTime = 180000;
        // Two laps done puts the car on lap 3, the lap its own row is logged under.
        c.Laps = 2;
        c.PriorCar = c.CarNumber;
        c.GapOnTrack = 45000;
        // A line name that would break SQL built from text (the column holds six characters).
        c.Telemetry.LastLine = QStringLiteral("T'1 OR");
    }
    void addRow(const char* number, const QString& line, int32_t lap, int32_t qTime, const char* flag = "G")
    {
        lv::Table& t = *tblLineCrossingLog;
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QString::fromLatin1(number));
        t.setText(u"TimeLine", line);
        t.setInt(u"Lap", lap);
        t.setInt(u"QTimeToLine", qTime);
        t.setText(u"TrackStatus", QString::fromLatin1(flag));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
};

} // namespace

TEST_F(OvalQualifyingTest, ProjectedTotalPlacesTheCarAndRanksItAtTheLine)
{
    const QString line = car().Telemetry.LastLine;
    addRow("9", line, 3, 100);
    addRow("7", line, 3, 200);
    // This row and the next two have smaller times than car "7", so counting one of them by
    // mistake would push its row number from 2 to 3.
    addRow("8", line, 3, 50, "Y");          // another flag
    addRow("6", QStringLiteral("T1"), 3, 10); // another line
    addRow("5", line, 2, 10);                 // another lap

    UpdateProjectedPosition(car());
    EXPECT_EQ(car().ProjectedTime, 45000);
    // 270000 in total, which falls between the 260000 and 280000 of the other two cars.
    EXPECT_EQ(car().ProjectedQTotal, 2 * 45000 + 180000);
    EXPECT_EQ(car().ProjectedPosition, 2); // behind 260 s, ahead of 280 s
    EXPECT_EQ(car().LineCrossingRowNo, 2);

    // Without a pace there is no total and no place, but the rank at the line is still found.
    car().PriorCar.clear();
    // The first update left a rolling time here that would still serve as a pace, so it is cleared
    // along with the prior car.
    car().LastSpeedTime = 0;
    car().ProjectedQTotal = 5;
    UpdateProjectedPosition(car());
    EXPECT_EQ(car().ProjectedQTotal, 0);
    EXPECT_EQ(car().ProjectedPosition, -1);
    EXPECT_EQ(car().LineCrossingRowNo, 2);
}

// The projected order is rebuilt only when the check finds it would change:
// over many random edits of the cars' keys, of the order and of the places,
// whenever the check says the order stands a full rebuild changes nothing.
TEST(ProjectedOrderCheck, AStandingOrderIsWhatARebuildGives)
{
    ResetTrack();
    for (int32_t i = 0; i < 12; ++i)
        AddCar(QString::number(i + 1));
    std::mt19937 rng(1214);
    // Gives 0 to n - 1. n must not be 0, which is why the edits below test the order's length
    // before picking from it.
    auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    auto snapshot = [] {
        std::vector<int32_t> v;
        for (const TScoreboard& s : Scoreboards[4]) {
            v.push_back(s.CompetitorIndex);
            v.push_back(s.Laps);
        }
        // Marks where the order ends and the cars' places begin, so that the two parts cannot be
        // mistaken for each other when the order changes length.
        v.push_back(-7);
        for (const TCompetitorInfo& c : DisplayCompetitors) {
            v.push_back(c.ProjectedLapPosition);
            v.push_back(c.ProjectedPosition);
        }
        return v;
    };
    const char* statuses[] = {"G", "G", "G", "Y", "C", ""};
    int32_t standing = 0;
    for (int32_t step = 0; step < 20000; ++step) {
        TCompetitorInfo& c = LiveCompetitors[pick(LiveCompetitors.length())];
        // Draws 13 and 14 fall to the default and edit nothing, so the check also meets steps with
        // no change.
        switch (pick(15)) {
        case 0:
            DisplaySessionInfo.RunType = QString::fromLatin1(pick(2) ? "R" : "P");
            break;
        case 1:
            DisplaySessionInfo.TrackStatus = QString::fromLatin1(statuses[pick(6)]);
            break;
        case 2:
            c.CarNo = pick(4) == 0 ? QString() : c.CarNumber;
            break;
        case 3:
            c.CurrentLapNumber = pick(3);
            break;
        case 4:
            c.Telemetry.TimeLineIndex = pick(10) == 0 ? -1 : pick(5);
            break;
        case 5:
            c.LineCrossingTime = pick(3) * 1000;
            break;
        case 6:
            c.LastCrossingTime = pick(3);
            break;
        case 7:
            // Gives 0 to 3000, or 2000 less one time in eight, so missing and negative times turn
            // up too.
            c.ProjectedBestTime = pick(4) * 1000 - (pick(8) == 0 ? 2000 : 0);
            break;
        case 8:
            if (pick(2))
                c.ProjectedLapPosition = pick(14);
            else
                c.ProjectedPosition = pick(14);
            break;
        case 9:
            if (Scoreboards[4].length() > 2)
                std::swap(Scoreboards[4][1], Scoreboards[4][Scoreboards[4].length() - 1]);
            break;
        case 10:
            if (Scoreboards[4].length() > 0)
                Scoreboards[4][pick(Scoreboards[4].length())].Laps = pick(2);
            break;
        case 11:
            // Gives 0 to 14 entries, where twelve numbered cars need 13 counting entry 0, so the
            // order may be empty, short or too long.
            Scoreboards[4].setLength(pick(15));
            break;
        case 12: // a car listed twice, another not at all
            if (Scoreboards[4].length() > 2) {
                // Starting at 2 means the entry copied from is at least 1, so entry 0 is left out
                // of it.
                const int32_t p = 2 + pick(Scoreboards[4].length() - 2);
                Scoreboards[4][p].CompetitorIndex = Scoreboards[4][p - 1].CompetitorIndex;
            }
            break;
        default:
            break;
        }
        const bool stands = ProjectedOrderStands();
        const std::vector<int32_t> before = snapshot();
        // An order that stands is rebuilt every time to test the claim. One that does not is
        // rebuilt only half the time, so stale orders carry over and several edits pile up before
        // the next check.
        if (stands || pick(2) == 0)
            UpdateProjectedOrder();
        if (stands) {
            ++standing;
            ASSERT_EQ(snapshot(), before) << "step " << step;
        }
    }
    EXPECT_GT(standing, 1000); // the check passes often, so it is really tried
    ResetModelState();
}
