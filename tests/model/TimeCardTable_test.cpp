/*
 * Builds the TimeCard table from the laps in the global model and reads it back with SQL. The
 * fixture sets up track, session, database and one car; each test then changes the model, calls
 * BuildTimeCardTable again and looks at row counts and single cells. The builds within a test
 * share one database, which is how the tests see whether a later build adds rows, leaves them or
 * starts over.
 */
#include "model/TimeCardTable.h"

#include "LapTestSupport.h"

#include <gtest/gtest.h>

using namespace laptest;

namespace {

// Car "7" with twelve 90 s laps on a one-mile track, a pit lap at lap 10.
struct TimeCardTest : ::testing::Test {
    SessionDb db;
    void SetUp() override
    {
        ResetTrack();
        AddSection("LAP", "SF", "SF", "L", 1.0);
        LiveSessionInfo.TrackLength = 1.0;
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        db.open();
        AddCar(QStringLiteral("7"));
        addLaps(12);
        car().LapTimes[10].LapStatus = QStringLiteral("P");
    }
    void TearDown() override { ResetModelState(); }
    TCompetitorInfo& car() { return LiveCompetitors[0]; }

    void addLaps(int32_t count)
    {
        TCompetitorInfo& c = car();
        const int32_t from = c.LapTimes.length();
        // Lap 0 is kept as a placeholder, so an empty list starts at 1 and 12 laps need length 13.
        // A second call goes on at 13.
        const int32_t first = std::max(from, 1);
        c.LapTimes.setLength(first + count);
        for (int32_t k = first; k < first + count; ++k) {
            TLapTimes& lap = c.LapTimes[k];
            lap.Lap = k;
            lap.LapTime = 90000;
            lap.ElapsedTime = int64_t(k) * 90000;
            lap.LapStatus = QStringLiteral("T");
            lap.TrackStatus = QStringLiteral("Green");
            // The remaining count falls by one per lap, so the use on lap 2 is 99 - 98 = 1.
            lap.OTRemain = 100 - k;
            SetSections(lap, {40000, 50000, 0});
        }
        c.Laps = c.LapTimes.length() - 1;
    }

    // The condition is appended as it stands and must begin with a space. A result of -1 means the
    // query gave no row, which no real count can equal.
    int64_t count(const QString& where = QString())
    {
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT count(*) FROM TimeCard") + where);
        return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }
    QVariant value(const QString& column, int32_t lap, const QString& session = QStringLiteral("R1"))
    {
        // A column name cannot be bound as a parameter, and section names may hold quotes and
        // spaces, so it is quoted into the text while lap and session are bound.
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT ") + lv::sqlQuoteIdentifier(column)
                                              + QStringLiteral(" FROM TimeCard WHERE Lap=?1 AND SessionCode=?2"));
        st.bindInt(1, lap);
        st.bindText(2, session);
        // The text "no row" keeps a missing row apart from a cell that is NULL, so the isNull
        // checks fail if the lap was not written at all.
        return st.step() == lv::Statement::Row ? st.value(0) : QVariant(QStringLiteral("no row"));
    }
};

} // namespace

TEST_F(TimeCardTest, BuildsOnceAndAddsOnlyNewLaps)
{
    ASSERT_TRUE(BuildTimeCardTable());
    EXPECT_EQ(count(), 12); // lap 0 is no lap
    EXPECT_EQ(value(QStringLiteral("LSP"), 9).toInt(), 9);
    EXPECT_EQ(value(QStringLiteral("LSP"), 10).toInt(), 10);
    // The count includes pit lap 10 itself and starts again at 1 on the lap after it.
    EXPECT_EQ(value(QStringLiteral("LSP"), 11).toInt(), 1);
    // One mile in 90 s is 3600 / 90 = 40 mph.
    EXPECT_DOUBLE_EQ(value(QStringLiteral("Speed"), 1).toDouble(), 40.0);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("LapTime"), 1).toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("S1"), 1).toDouble(), 40.0);
    EXPECT_EQ(value(QStringLiteral("Flag"), 1).toString(), QStringLiteral("G"));
    EXPECT_EQ(value(QStringLiteral("Driver"), 1).toString(), QStringLiteral("Pat Driver7"));
    EXPECT_EQ(value(QStringLiteral("OT_Used"), 2).toInt(), 1);
    EXPECT_FALSE(dbSession->columns(QStringLiteral("TimeCard")).isEmpty());
    EXPECT_EQ(dbSession->indexNames(QStringLiteral("TimeCard")).count(QStringLiteral("S1")), 1);

    // Nothing has changed since the first build, so no row may be added twice.
    ASSERT_TRUE(BuildTimeCardTable());
    EXPECT_EQ(count(), 12);

    addLaps(2);
    ASSERT_TRUE(BuildTimeCardTable());
    EXPECT_EQ(count(), 14);
    // The pit lap written by the first build still counts.
    EXPECT_EQ(value(QStringLiteral("LSP"), 13).toInt(), 3);
}

TEST_F(TimeCardTest, RowsBelongToTheirSession)
{
    ASSERT_TRUE(BuildTimeCardTable());
    LiveSessionInfo.SessionCode = QStringLiteral("R2");
    ASSERT_TRUE(BuildTimeCardTable());
    // The same twelve laps are written again under the new code, and the rows of R1 stay.
    EXPECT_EQ(count(), 24);
    EXPECT_EQ(count(QStringLiteral(" WHERE SessionCode='R2'")), 12);
}

TEST_F(TimeCardTest, SectionNamesWithQuotesAndSpacesAndTrapSpeeds)
{
    LiveTrackData.Sections[2].Name = QStringLiteral("Turn \"1\" A"); // the LAP section becomes a trap
    LiveTrackData.Sections[2].SectionType = QStringLiteral("T");
    LiveTrackData.Sections[2].Length = 0.3;
    for (int32_t k = 1; k <= 12; ++k)
        car().LapTimes[k].Sections[2].SectionTime = 10800;
    car().LapTimes[1].Sections[2].OTStatus = true;
    car().LapTimes[2].Sections[1].SectionTime = 3600000 - 1; // one hour less one tick: no time
    car().LapTimes[3].Sections[0].SectionTime = 0;

    ASSERT_TRUE(BuildTimeCardTable());
    const QString trap = QStringLiteral("Turn \"1\" A");
    // A trap column holds a speed instead of a time: 0.3 miles in 10.8 s is 0.3 * 3600 / 10.8 =
    // 100.
    EXPECT_DOUBLE_EQ(value(trap, 1).toDouble(), 100.0); // mph
    EXPECT_EQ(value(trap + QStringLiteral("_OT"), 1).toInt(), 1);
    EXPECT_EQ(value(trap + QStringLiteral("_OT"), 2).toInt(), 0);
    // Times of zero or at this upper limit are stored as NULL, not as numbers.
    EXPECT_TRUE(value(QStringLiteral("S2"), 2).isNull());
    EXPECT_TRUE(value(QStringLiteral("S1"), 3).isNull());
    EXPECT_EQ(dbSession->indexNames(QStringLiteral("TimeCard")).count(trap), 1);
}

TEST_F(TimeCardTest, ANewSectionRebuildsTheTable)
{
    ASSERT_TRUE(BuildTimeCardTable());
    LiveSessionInfo.SessionCode = QStringLiteral("R0");
    // Length 2 leaves laps 0 and 1, so R0 adds one row to the twelve of R1.
    car().LapTimes.setLength(2);
    ASSERT_TRUE(BuildTimeCardTable());
    ASSERT_EQ(count(), 13);

    // The existing table has no column for S3, so the next build replaces it, and the rows of R1
    // go with it.
    AddSection("S3", "SF", "T1", "S", 0.2);
    for (int32_t k = 1; k < car().LapTimes.length(); ++k)
        SetSections(car().LapTimes[k], {40000, 50000, 0, 9000});
    ASSERT_TRUE(BuildTimeCardTable());
    EXPECT_EQ(count(), 1); // built anew for the current laps only
    EXPECT_DOUBLE_EQ(value(QStringLiteral("S3"), 1, QStringLiteral("R0")).toDouble(), 9.0);
}

TEST_F(TimeCardTest, FewerThanTwoTimedSectionsLeaveSectionColumnsEmpty)
{
    LiveTrackData.SSections = 1;
    ASSERT_TRUE(BuildTimeCardTable());
    // The laps are still written; just their section cells stay NULL.
    EXPECT_EQ(count(), 12);
    EXPECT_TRUE(value(QStringLiteral("S1"), 1).isNull());
}

TEST(TimeCardTableNoDatabase, BuildFailsQuietly)
{
    CloseSessionDatabases();
    EXPECT_FALSE(BuildTimeCardTable());
}
