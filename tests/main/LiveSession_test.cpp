// The main window against the feed simulator on loopback: the generated race
// reaches the results grid and the session-status grid through the real
// input thread, processing timer and display refresh.

#include "RaceFixture.h"

#include "feed/FastestLaps.h"
#include "feed/FeedProcessor.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "grid/ColumnKeys.h"
#include "main/MenuItems.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "model/Registry.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>

namespace {

using namespace lv::feedsim;

class LiveSession : public RaceTest {
protected:
    // Rows of the results grid that show a car.
    static int CarRows(const TResultsGridModel& m)
    {
        const int nr = m.indexOfTitle(u"Nr");
        int n = 0;
        for (int r = 1; r < m.gridRowCount(); ++r) {
            if (nr >= 0 && !m.cell(nr, r).isEmpty())
                ++n;
        }
        return n;
    }
};

TEST_F(LiveSession, GeneratedRaceFillsResultsAndStatusGrids)
{
    ServeRace(12, 20.0);
    TfrmMain* w = MakeWindow();
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(m, &QAbstractItemModel::modelReset);
    w->show();

    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring")));
    ASSERT_TRUE(WaitFor([&] { return CarRows(*m) == 12; }))
        << "car rows: " << CarRows(*m) << " caption: " << w->windowTitle().toStdString();
    // Laps come in: the lap column of the leader's row counts up.
    const int laps = m->indexOfTitle(u"Laps");
    ASSERT_GE(laps, 0);
    ASSERT_TRUE(WaitFor([&] { return m->cell(laps, 1).toInt() >= 1; }));

    // The race's default columns, the race order by position, the status grid.
    EXPECT_EQ(m->title(0), QStringLiteral("CK"));
    EXPECT_EQ(m->title(2), QStringLiteral("Nr"));
    EXPECT_EQ(m->cell(m->indexOfTitle(u"P"), 1), QStringLiteral("1"));
    ASSERT_TRUE(WaitFor([&] { return !w->StatusModel->cell(2, 1).isEmpty(); })) << "laps to go";
    EXPECT_FALSE(w->StatusModel->cell(0, 1).isEmpty()) << "time of day";
    EXPECT_FALSE(w->StatusModel->cell(3, 1).isEmpty()) << "green time";
    EXPECT_FALSE(w->imgPitStatus->text().isEmpty());
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Lapvane (V"))) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("(R1.L)"))) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->txtCarsInPit->text().startsWith(QStringLiteral("IN PIT: ")));
    // Live data never resets the model.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(LiveSession, OfflineSwitchLeavesTheFeedAlone)
{
    ServeRace(4, 20.0);
    for (const char* sw : {"-offline", "-KESTRA", "-Zorvik"}) {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QString::fromLatin1(sw)});
        w->show();
        EXPECT_FALSE(w->menus().checked(QStringLiteral("mnuConnecttoTimingScoring"))) << sw;
        QCoreApplication::processEvents();
        EXPECT_FALSE(w->InputThread->isRunning() && !w->InputThread->IsSuspended()) << sw;
        CloseWindow();
        CloseSessionDatabases();
    }
    EXPECT_EQ(Server.clientCount(), 0);
}

// Rows change only where their text changes: a second refresh with nothing
// new signals nothing.
TEST_F(LiveSession, RefreshSignalsOnlyChangedCells)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    for (const char* nr : {"7", "12", "3"}) {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(nr), -1, true);
        LiveCompetitors[i].Status = QStringLiteral("Active");
        LiveCompetitors[i].Rank = i + 1;
        LiveCompetitors[i].Laps = 10 - i;
        Scoreboards[0].setLength(i + 2);
        Scoreboards[0][i + 1].CompetitorIndex = i;
    }
    LiveSessionInfo.RunType = QStringLiteral("R");
    w->SetResultTitles(qApp);
    w->UpdateDisplays();
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    ASSERT_EQ(m->cell(m->indexOfTitle(u"Nr"), 2), QStringLiteral("12"));
    const quint64 version = m->version();
    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    w->UpdateDisplays();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m->version(), version);

    LiveCompetitors[1].Laps = 20;
    w->UpdateDisplays();
    ASSERT_GE(changed.count(), 1);
    bool lapsSignalled = false;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex a = signal.at(0).toModelIndex();
        const QModelIndex b = signal.at(1).toModelIndex();
        EXPECT_EQ(a.row(), 1); // grid row 2, the car that changed
        EXPECT_EQ(b.row(), 1);
        const int laps = m->indexOfTitle(u"Laps");
        lapsSignalled = lapsSignalled || (a.column() <= laps && laps <= b.column());
    }
    EXPECT_TRUE(lapsSignalled);
    EXPECT_EQ(m->cell(m->indexOfTitle(u"Laps"), 2), QStringLiteral("20"));
    // An empty session keeps four empty rows.
    EXPECT_EQ(m->gridRowCount(), 5);
}

// The fastest-lap columns of the real grid read each car's sorted laps as
// they stand: bringing every sorted lap up to date first changes no cell.
TEST_F(LiveSession, FastestLapColumnsShowTheSortedLapsAsTheyStand)
{
    GeneratorOptions options;
    options.cars = 20;
    options.sections = 4;
    options.durationHours = 0.5;
    options.seed = 5;
    RaceGenerator generator(options);
    const std::string stream = generator.generateAll();

    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    FeedWindow(w, stream);
    ASSERT_GE(LiveCompetitors.length(), 20);
    const QStringList titles {QStringLiteral("Number"), QStringLiteral("2ndFTime"), QStringLiteral("3rdFTime"),
                              QStringLiteral("FTime5"), QStringLiteral("TOP_5")};
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    m->setTitles(titles);
    w->UpdateDisplays();
    auto cells = [&] {
        QStringList all;
        for (int row = 1; row < m->gridRowCount(); ++row)
            for (int col = 0; col < titles.size(); ++col)
                all << m->cell(col, row);
        return all;
    };
    const QStringList shown = cells();
    EXPECT_FALSE(shown.filter(QRegularExpression(QStringLiteral("\\d"))).isEmpty());
    SyncFastestLaps();
    w->UpdateDisplays();
    EXPECT_EQ(cells(), shown);
}

// One refresh of 60 cars with every column key fills every cell; the figure
// goes to the log.
TEST_F(LiveSession, FullRefreshOfSixtyCarsWithEveryColumn)
{
    GeneratorOptions options;
    options.cars = 60;
    options.sections = 6;
    options.durationHours = 0.25;
    options.seed = 3;
    RaceGenerator generator(options);
    const std::string stream = generator.generateAll();

    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    FeedWindow(w, stream);
    ASSERT_GE(LiveCompetitors.length(), 60);

    QStringList titles;
    for (const TColumnKey& k : ColumnKeys())
        titles << k.Key.toString();
    titles << QStringLiteral("3rdFTime") << QStringLiteral("LAP_5") << QStringLiteral("TOP_5") << QStringLiteral("TOP_10%")
           << QStringLiteral("BL_S1") << QStringLiteral("BS_S2") << QStringLiteral("S3");
    w->sgdSessionResults->gridModel()->setTitles(titles);
    w->UpdateDisplays(); // the first refresh fills every cell

    // Each measured refresh sees one more lap of each car, as a live session would.
    const int rounds = 10;
    double best = 1e9;
    double sum = 0;
    for (int k = 0; k < rounds; ++k) {
        for (TCompetitorInfo& c : LiveCompetitors)
            c.ElapsedTime += 1000;
        QElapsedTimer t;
        t.start();
        w->UpdateScoreboard();
        const double ms = t.nsecsElapsed() / 1e6;
        best = std::min(best, ms);
        sum += ms;
    }
    // The whole refresh: caption, session status, results and the database commit.
    double fullBest = 1e9;
    for (int k = 0; k < rounds; ++k) {
        for (TCompetitorInfo& c : LiveCompetitors)
            c.ElapsedTime += 1000;
        w->UpdateDisplays();
        fullBest = std::min(fullBest, w->LastRefreshSeconds * 1000.0);
    }
    std::printf("[ refresh  ] whole refresh (caption, status, results): best %.2f ms\n", fullBest);
    const TResultsGridModel* m = w->sgdSessionResults->gridModel();
    EXPECT_EQ(m->gridRowCount(), 61);
    EXPECT_EQ(m->colCount(), int(titles.size()));
    std::printf("[ refresh  ] 60 cars x %d columns: best %.2f ms, mean %.2f ms\n", int(titles.size()), best, sum / rounds);
    RecordProperty("refresh_best_ms", QString::number(best, 'f', 2).toStdString());
    // Only a guard against a refresh that never ends: its cost is measured by
    // bench/grid_refresh (the rows) and bench/display_tick (the whole tick).
    EXPECT_LT(best, 10000.0);
}

} // namespace
