// The session database's per-driver rows of the lap charts: the reader's
// index-ordered read (newest first read backwards, texts shared between rows)
// against its plain form (SQLite sorts, every text converted) over random
// logs, with the session's tables on the file and in memory ("InMemory").

#include "analysis/LapChartSupport.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <random>

namespace {

// Runs every query through two TDriverRowsReader objects, one with Plain set, and requires equal
// groups and rows from both. SetUp builds a new session database in a temporary folder, with the
// bool parameter choosing file or memory tables. The test then fills both log tables with the same
// random cars, drivers and laps before it reads anything. The folders, dbSession and the table
// pointers are program-wide globals, so TearDown has to close the databases and clear the names
// for the next run.
class DriverRows : public ::testing::TestWithParam<bool> {
protected:
    QTemporaryDir dir;

    void SetUp() override
    {
        ProgramFolder = dir.filePath(QStringLiteral("prog/"));
        DatabaseFolder = dir.filePath(QStringLiteral("db/"));
        SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(DatabaseFolder);
        // The ini file must be on disk before CreateSessionDatabase runs; the assertion on
        // isInMemory below shows that the setting took effect. Without that check both variants
        // could test the same storage and still pass.
        lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
        ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), GetParam());
        ASSERT_TRUE(ini.updateFile());
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true)) << LastErrorText.toStdString();
        ASSERT_TRUE(tblSessionLog && tblSectionLog);
        ASSERT_EQ(tblSessionLog->isInMemory(), GetParam());
    }
    void TearDown() override
    {
        // Closing comes before the folder names are cleared, and before dir, destroyed after
        // TearDown, deletes the files.
        CloseSessionDatabases();
        ProgramFolder.clear();
        DatabaseFolder.clear();
        SettingsBaseName.clear();
        LastErrorText.clear();
    }

    // A failed ASSERT leaves only this helper, so the caller goes on to its next query. The size
    // checks must stay fatal because the loops index plain by the positions of fast.
    static void expectSame(const std::vector<TDriverRows>& fast, const std::vector<TDriverRows>& plain,
                           const std::string& what)
    {
        ASSERT_EQ(fast.size(), plain.size()) << what;
        for (size_t d = 0; d < fast.size(); ++d) {
            EXPECT_EQ(fast[d].Driver, plain[d].Driver) << what;
            ASSERT_EQ(fast[d].Rows.size(), plain[d].Rows.size()) << what << " driver " << d;
            for (size_t i = 0; i < fast[d].Rows.size(); ++i) {
                const graph::TLapRow& a = fast[d].Rows[i];
                const graph::TLapRow& b = plain[d].Rows[i];
                const auto at = [&] { return what + " driver " + std::to_string(d) + " row " + std::to_string(i); };
                EXPECT_EQ(a.Lap, b.Lap) << at();
                EXPECT_EQ(a.Time, b.Time) << at();
                EXPECT_EQ(a.HasElapsed, b.HasElapsed) << at();
                EXPECT_EQ(a.ElapsedTime, b.ElapsedTime) << at();
                EXPECT_EQ(a.HasTOD, b.HasTOD) << at();
                EXPECT_EQ(a.TOD, b.TOD) << at();
                EXPECT_EQ(a.GapOnTrack, b.GapOnTrack) << at();
                EXPECT_EQ(a.LapStatus, b.LapStatus) << at();
                // A null QString compares equal to an empty one, so nullness needs its own check.
                EXPECT_EQ(a.LapStatus.isNull(), b.LapStatus.isNull()) << at();
                EXPECT_EQ(a.TrackStatus, b.TrackStatus) << at();
                EXPECT_EQ(a.TrackStatus.isNull(), b.TrackStatus.isNull()) << at();
            }
        }
    }
};

// Random logs with repeated laps, blank and null drivers, names that differ
// only in letter case or outside ASCII, null times and statuses.
TEST_P(DriverRows, TheIndexOrderedReadGivesThePlainReadsRows)
{
    // The fixed seed gives the file and memory runs the same rows and makes a failure repeatable.
    std::mt19937 rng(20261215);
    // Yields 0 to n - 1, so n must be at least 1.
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const QVariant null;
    const QVariantList cars {QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("12A"), QStringLiteral("99")};
    const QVariantList drivers {QStringLiteral("Amy"), QStringLiteral("amy"), QStringLiteral("Zo\u00eb"),
                                QStringLiteral("Bo"), QString(), null, QStringLiteral("\u00c5sa Lind")};
    const QVariantList statuses {QStringLiteral("P"), QStringLiteral("Y"), QString(), null, QStringLiteral("\u00d8")};
    const QVariantList sections {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("T1")};
    {
        lv::Database::Transaction tx(*dbSession);
        for (int i = 0; i < 1500; ++i) {
            const QVariant car = cars[pick(cars.size())];
            const QVariant driver = drivers[pick(drivers.size())];
            // 1500 rows over 4 cars and 7 driver values make about 54 per pair, but there are only
            // 40 laps, so laps repeat and the order of ties is compared too.
            const int lap = pick(40);
            const QVariant elapsed = pick(8) == 0 ? null : QVariant(qint64(pick(5000000)));
            const QVariant tod = pick(8) == 0 ? null : QVariant(qint64(50000000) + pick(5000000));
            // About one time in ten is 0, -1 or -2; the others run from 0 to 199999.
            const qint64 time = pick(10) == 0 ? -pick(3) : qint64(pick(200000));
            ASSERT_TRUE(dbSession->exec(
                QStringLiteral("INSERT INTO SessionLog (Number, Driver, Laps, LapTime, ElapsedTime, TOD, GapOnTrack, "
                               "LapStatus, TrackStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {car, driver, lap, time, elapsed, tod, pick(200000), statuses[pick(statuses.size())],
                 statuses[pick(statuses.size())]}))
                << qPrintable(dbSession->lastError());
            ASSERT_TRUE(dbSession->exec(
                QStringLiteral("INSERT INTO SectionLog (Number, Driver, Lap, SectionTime, Section, ElapsedTime, TOD, "
                               "GapOnTrack, LapStatus, TrackStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {car, driver, lap, time, sections[pick(sections.size())], elapsed, tod, pick(200000),
                 statuses[pick(statuses.size())], statuses[pick(statuses.size())]}))
                << qPrintable(dbSession->lastError());
        }
        ASSERT_TRUE(tx.commit());
    }
    dbSession->commitPending();

    // Both readers serve all the queries below, so anything kept from one call meets the next car,
    // order or section.
    TDriverRowsReader fast;
    TDriverRowsReader plain;
    plain.Plain = true;
    size_t rows = 0;
    // Car 5 was never inserted, which covers a car without rows.
    for (const QVariant& c : cars + QVariantList {QStringLiteral("5")}) {
        const QString car = c.toString();
        const std::string name = "car " + car.toStdString();
        for (const TSessionLogOrder order :
             {TSessionLogOrder::LapsDescending, TSessionLogOrder::LapsAscending, TSessionLogOrder::LapTime}) {
            for (const int32_t max : {0, 1, 7}) {
                const std::string what = name + " order " + std::to_string(int(order)) + " max " + std::to_string(max);
                const std::vector<TDriverRows> a = fast.SessionLog(car, order, max);
                expectSame(a, plain.SessionLog(car, order, max), what);
                for (const TDriverRows& d : a)
                    rows += d.Rows.size();
            }
        }
        for (const QVariant& s : sections)
            expectSame(fast.SectionLog(car, s.toString()), plain.SectionLog(car, s.toString()),
                       name + " section " + s.toString().toStdString());
    }
    // Two empty results also compare equal, so this proves that rows were really read. Rows count
    // again for each order and max, so the total can pass the 1500 inserted.
    EXPECT_GT(rows, 1000u);
    // Drivers in name order (by the bytes: capitals first), newest lap first.
    const std::vector<TDriverRows> twelve = fast.SessionLog(QStringLiteral("12"), TSessionLogOrder::LapsDescending);
    ASSERT_GE(twelve.size(), 2u);
    // The strict comparison also fails if one name forms two groups, as null and blank drivers
    // would if kept apart. "Amy" sorts before "amy" and "Zoë" before "Åsa Lind", whose first byte
    // is 0xC3.
    for (size_t d = 1; d < twelve.size(); ++d)
        EXPECT_LT(twelve[d - 1].Driver.toUtf8(), twelve[d].Driver.toUtf8());
    // Equal neighbours are allowed because laps repeat.
    for (const TDriverRows& d : twelve) {
        for (size_t i = 1; i < d.Rows.size(); ++i)
            EXPECT_GE(d.Rows[i - 1].Lap, d.Rows[i].Lap);
    }
}

// The lambda's text becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FileAndMemory, DriverRows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "InMemory" : "File"; });

} // namespace
