/*
 * Checks how passes between cars are counted from logged line crossings, and how laps and integers
 * are sorted. The fixture resets the track, opens the database and adds five cars; each of its
 * tests posts crossings to the log, then hands UpdatePasses one car's window: start time, from
 * line, to line, end time and, when recounting, a lap. The counts are then read from the lap
 * records of both the passing and the passed car. The sort tests work without the fixture, on
 * fixed values and on random ones from fixed seeds.
 */
#include "model/Passes.h"

#include "LapTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace laptest;

namespace {

// Car "7" crosses SF at 1.000 s and T1 at 5.000 s on its lap 2; the others
// cross around it.
struct PassesTest : ::testing::Test {
    SessionDb db;
    void SetUp() override
    {
        ResetTrack();
        AddLine("K\"1");
        db.open();
        // The tests address cars by index, so this order matters: car(0) is "7", car(1) is "8" and
        // so on up to car(4), "11".
        for (const char* n : {"7", "8", "9", "10", "11"}) {
            const int32_t i = AddCar(QString::fromLatin1(n));
            SetLaps(LiveCompetitors[i], {90000, 90000, 90000, 90000});
        }
        car(0).CurrentLapNumber = 5;
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car(int32_t i) { return LiveCompetitors[i]; }

    void cross(const char* number, const QString& line, int32_t elapsed, int32_t lap = 3, const char* flag = "G")
    {
        lv::Table& t = *tblLineCrossingLog;
        ASSERT_TRUE(t.append());
        t.setText(u"Number", QString::fromLatin1(number));
        t.setText(u"TimeLine", line);
        t.setInt(u"ElapsedTime", elapsed);
        t.setInt(u"Lap", lap);
        t.setText(u"TrackStatus", QString::fromLatin1(flag));
        ASSERT_TRUE(t.post()) << t.lastError().toStdString();
    }
    // The flag applies to the second crossing only; the first is logged as green whatever the
    // caller passes.
    void crossBoth(const char* number, const QString& from, int32_t a, const QString& to, int32_t b,
                   int32_t lap = 3, const char* flag = "G")
    {
        cross(number, from, a, lap, "G");
        cross(number, to, b, lap, flag);
    }
};

const QString SF = QStringLiteral("SF");
const QString T1 = QStringLiteral("T1");

} // namespace

TEST_F(PassesTest, CarsInsideTheWindowPassUnderGreenOnly)
{
    crossBoth("7", SF, 1000, T1, 5000, 2);
    // Starts 500 after car "7" and ends 500 before it, so it lies strictly inside the window of
    // 1000 to 5000.
    crossBoth("8", SF, 1500, T1, 4500);         // passes
    crossBoth("9", SF, 1200, T1, 4800, 3, "Y"); // under yellow
    crossBoth("10", SF, 1000, T1, 4000);        // on the window's start
    crossBoth("11", SF, 2000, T1, 5000);        // on the window's end
    cross("8", SF, 1600, 40);                   // a lap the car does not hold
    cross("8", T1, 4600, 40);

    EXPECT_TRUE(UpdatePasses(car(0), 1000, SF, T1, 5000, 2));

    // The pass goes on lap 3, the lap logged with car "8"'s crossings, while car "7" is charged on
    // lap 2, the lap handed in.
    EXPECT_EQ(car(1).LapTimes[3].Passes, 1);
    ASSERT_EQ(car(1).LapTimes[3].Sections.length(), 2);
    EXPECT_EQ(car(1).LapTimes[3].Sections[0].Passes, 1); // S1 ends at T1
    EXPECT_EQ(car(1).LapTimes[3].Sections[1].Passes, 0);
    EXPECT_EQ(car(0).LapTimes[2].PassedBy, 1);
    EXPECT_EQ(car(0).LapTimes[2].Sections[0].PassedBy, 1);
    EXPECT_EQ(car(0).LapTimes[4].PassedBy, 0);
    for (int32_t i : {2, 3, 4})
        EXPECT_EQ(car(i).LapTimes[3].Passes, 0) << i;
}

TEST_F(PassesTest, RecountedPassesCountOnTheLapOfThePass)
{
    crossBoth("8", SF, 1500, T1, 4500);
    // Recounting from history: the car is on lap 5 now, the pass was on lap 2.
    UpdatePasses(car(0), 1000, SF, T1, 5000, 2);
    EXPECT_EQ(car(0).LapTimes[2].PassedBy, 1);
    EXPECT_EQ(car(0).LapTimes[4].PassedBy, 0);
    // Live, the lap the car is on.
    car(0).CurrentLapNumber = 4;
    // With no lap argument the count goes to CurrentLapNumber, here 4.
    UpdatePasses(car(0), 1000, SF, T1, 5000);
    EXPECT_EQ(car(0).LapTimes[4].PassedBy, 1);
}

TEST_F(PassesTest, PitLinesAndUnknownLinesCountNothing)
{
    crossBoth("8", QStringLiteral("PI"), 1500, T1, 4500);
    crossBoth("9", SF, 1500, QStringLiteral("PO"), 4500);
    // Car "8" has rows for PI and T1 inside this window, and car "9" for SF and PO in the next
    // one, so the zeros come from the lines and not from an empty log.
    UpdatePasses(car(0), 1000, QStringLiteral("PI"), T1, 5000, 2);
    UpdatePasses(car(0), 1000, SF, QStringLiteral("PO"), 5000, 2);
    UpdatePasses(car(0), 1000, SF, QStringLiteral("ZZ"), 5000, 2);
    UpdatePasses(car(0), 0, SF, T1, 5000, 2);
    EXPECT_EQ(car(0).LapTimes[2].PassedBy, 0);
    EXPECT_EQ(car(1).LapTimes[3].Passes, 0);
    EXPECT_EQ(car(2).LapTimes[3].Passes, 0);
}

TEST_F(PassesTest, LineNamesAreValuesNotSql)
{
    const QString quoted = QStringLiteral("K\"1");
    crossBoth("8", SF, 1500, quoted, 4500);
    EXPECT_TRUE(UpdatePasses(car(0), 1000, SF, quoted, 5000, 2));
    EXPECT_EQ(car(1).LapTimes[3].Passes, 1);
    EXPECT_EQ(car(0).LapTimes[2].PassedBy, 1);
}

TEST(SortHelpers, LapsByTimeAndIntegers)
{
    DynArray<TLapTimes> laps;
    for (int64_t t : {31200, 30900, 31000}) {
        TLapTimes lap;
        lap.LapTime = t;
        lap.Lap = int32_t(t);
        laps.append(lap);
    }
    SortLapsByTime(laps);
    EXPECT_EQ(laps[0].LapTime, 30900);
    EXPECT_EQ(laps[1].LapTime, 31000);
    EXPECT_EQ(laps[2].LapTime, 31200);
    EXPECT_EQ(laps[0].Lap, 30900); // whole records move

    DynArray<TLapTimes> one;
    one.append(TLapTimes {});
    SortLapsByTime(one);
    EXPECT_EQ(one.length(), 1);

    // Against the sort of the laps themselves, with many equal times: the
    // same laps in the same order (the sort is not stable, so ties matter),
    // and every lap's own texts and sections go with it.
    std::mt19937 tie(11);
    for (int round = 0; round < 200; ++round) {
        DynArray<TLapTimes> fast;
        const int n = int(tie() % 40);
        for (int i = 0; i < n; ++i) {
            TLapTimes lap;
            // Only eight different times exist, so a round with more than eight laps must hold
            // ties. Lap keeps the starting index, which tells tied laps apart.
            lap.LapTime = int64_t(tie() % 8) * 1000;
            lap.Lap = i;
            lap.Driver = QString::number(i);
            lap.Sections.setLength(i % 3);
            fast.append(lap);
        }
        DynArray<TLapTimes> plain = fast.copy();
        SortLapsByTime(fast);
        SortLapsByTimePlain(plain);
        ASSERT_EQ(fast.length(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(fast[i].Lap, plain[i].Lap) << "round " << round << " at " << i;
            // Driver and Sections were derived from the index, so they can be checked against the
            // Lap that moved with them: lap 7 must still carry "7" and one section.
            EXPECT_EQ(fast[i].Driver, QString::number(fast[i].Lap));
            EXPECT_EQ(fast[i].Sections.length(), fast[i].Lap % 3);
        }
    }

    std::mt19937 random(7);
    DynArray<int32_t> values;
    std::vector<int32_t> expected;
    for (int i = 0; i < 1000; ++i) {
        // Gives -100 to 99; a thousand draws from 200 values are bound to repeat some.
        const int32_t v = int32_t(random() % 200) - 100;
        values.append(v);
        expected.push_back(v);
    }
    SortIntegers(values);
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values.begin()));

    // Starts with text in it so that the empty result proves the call cleared it.
    QString text = QStringLiteral("x");
    GetDriverClassification(QStringLiteral("A Driver"), TCompetitorInfo {}, text);
    EXPECT_TRUE(text.isEmpty());
}
