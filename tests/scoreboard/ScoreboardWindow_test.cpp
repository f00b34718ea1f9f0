// The scoreboard windows through the real program: F7 on the main window
// opens boards that follow a race served by the feed simulator on 127.0.0.1.

#include "scoreboard/BoardFixture.h"

#include "main/RepaintProbe.h"
#include "model/Registry.h"

#include "platform/ui/StringGrid.h"
#include "shell/WindowKinds.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QTest>

using namespace lv::feedsim;

// Starts the whole program, opens its scoreboard windows and compares what they show with known
// results. The data comes either from a race served over the loopback or from values written
// straight into LiveCompetitors, Scoreboards and LiveSessionInfo. The boards take up that data
// when the main window's triggerUpdateDisplays runs, so a test fills the model, triggers, and
// reads the grid after that. Cells are looked up by the code in the title row, which keeps the
// checks independent of column positions.
class ScoreboardWindow : public BoardTest {
protected:
    // cells() takes the column first and the row second, with the titles in row 0. An unknown code
    // leaves col at -1, so the second loop never starts and the result is an empty list, which
    // then fails the caller's comparison.
    static QStringList Column(const lv::StringGrid* g, const QString& code)
    {
        QStringList out;
        int col = -1;
        for (int c = 0; c < g->colCount(); ++c) {
            if (g->cells(c, 0) == code)
                col = c;
        }
        for (int r = 1; col >= 0 && r < g->rowCount(); ++r)
            out << g->cells(col, r).trimmed();
        return out;
    }

    static void DoubleClickTitle(lv::StringGrid* g, const QString& code)
    {
        int col = -1;
        for (int c = 0; c < g->colCount(); ++c) {
            if (g->cells(c, 0) == code)
                col = c;
        }
        // A fatal assertion leaves this helper alone; the calling test carries on with its next
        // line.
        ASSERT_GE(col, 0) << code.toStdString();
        QHeaderView* h = g->horizontalHeader();
        // The middle of the title is used because a press near a section's edge takes hold of the
        // resize handle instead of the title.
        const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(h->viewport(), Qt::LeftButton, {}, at);
    }

    // Car k, running at place k of the display order.
    static int32_t PlacedCar(int k, int32_t laps)
    {
        const int32_t i = FindOrAddCompetitor(QString::number(k), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.CarNo = c.CarNumber;
        c.Status = QStringLiteral("Active");
        c.Rank = k;
        c.Laps = laps;
        // Entries are appended, so cars must be placed in ascending k. With the list cut to length
        // 1 beforehand, car 1 lands at index 1 and car 2 at index 2.
        Scoreboards[0].append({i, laps});
        return i;
    }

    // GoogleTest builds a new fixture object for each test, so no served race carries over to the
    // next one.
    FeedServer Server;
};

TEST_F(ScoreboardWindow, F7OpensBoardsThatFollowTheServedRace)
{
    // The same options, with their fixed seed, go to the reference generator and to the server.
    // That is why the reference's truth can stand as the expected result for the race the program
    // receives.
    GeneratorOptions options;
    options.cars = 8;
    options.laps = 6;
    options.sections = 3;
    options.weather = false;
    options.yellowFlag = false;
    options.seed = 17;
    RaceGenerator reference(options);
    reference.generateAll();
    const GroundTruth& truth = reference.truth();
    ServeRace(Server, options);

    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    const FeedArrival arrival(w);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QAction* f7 = w->menus().item(QStringLiteral("mnuScoreboard"));
    ASSERT_TRUE(f7);
    EXPECT_EQ(f7->shortcut(), QKeySequence(Qt::Key_F7));
    for (int i = 0; i < 3; ++i) {
        // Each new board may take the activation, and Qt matches a window shortcut against the
        // active window, so the main window is brought back before each key press.
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_F7);
    }
    ASSERT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 3);
    for (int i = 0; i < 3; ++i) {
        TF7* b = Board(w, i);
        ASSERT_TRUE(b) << i;
        EXPECT_EQ(b->objectName(), QStringLiteral("F7_") + QString::number(i));
        EXPECT_EQ(b->windowTitle(), QStringLiteral("F7 - Scoreboard"));
        EXPECT_TRUE(b->isVisible());
    }
    TF7* board = Board(w, 0);
    // The tester watches the grid model from before the race is awaited and aborts at the first
    // inconsistent index or signal during the later updates and sorts.
    QAbstractItemModelTester tester(board->sgdResults->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The whole race received and decoded, then shown.
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server); })) << arrival.Progress(Server);
    w->triggerUpdateDisplays();

    // The race's default columns, one row per car in the generator's finishing order.
    const QStringList codes = board->Codes();
    EXPECT_EQ(codes.mid(0, 3), QStringList({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name")}));
    EXPECT_EQ(board->NrColumn, 1);
    QStringList places;
    QStringList numbers;
    // finishingOrder holds indexes into truth.cars, winner first, so index k stands for place k +
    // 1.
    for (size_t k = 0; k < truth.finishingOrder.size(); ++k) {
        places << QString::number(k + 1);
        numbers << QString::fromStdString(truth.cars[size_t(truth.finishingOrder[k])].number);
    }
    // A place may carry an asterisk. Joining the rows first lets one remove() strip them all: "1*
    // 2 3*" becomes "1 2 3".
    EXPECT_EQ(Column(board->sgdResults, QStringLiteral("P")).join(QLatin1Char(' ')).remove(QLatin1Char('*')),
              places.join(QLatin1Char(' ')));
    EXPECT_EQ(Column(board->sgdResults, QStringLiteral("Nr")), numbers);
    // The other boards show the same session.
    EXPECT_EQ(Column(Board(w, 2)->sgdResults, QStringLiteral("Nr")), numbers);

    // Sorting by a title: ascending, descending, ascending again.
    board->menus().item(QStringLiteral("mnuAutoDisplayMode"))->trigger();
    ASSERT_FALSE(board->menus().checked("mnuAutoDisplayMode"));
    // The third round shows that descending turns back to ascending and does not end in an
    // unsorted state.
    const char* expected[] = {"FastTime", "FastTime DESC", "FastTime"};
    for (const char* sort : expected) {
        DoubleClickTitle(board->sgdResults, QStringLiteral("FastTime"));
        EXPECT_EQ(board->Table.SortField, QString::fromLatin1(sort));
    }
    // The order on the board follows the last sort: best laps ascending.
    w->triggerUpdateDisplays();
    QStringList best;
    // ordered(k) follows the display order, and the stored integers are compared so that cell
    // formatting plays no part.
    for (int k = 0; k < board->Table.rowCount(); ++k)
        best << QString::number(board->Table.ordered(k).Values[size_t(sbf::idx("FastTime"))].I);
    QStringList sorted = best;
    // Compared as numbers, because as text "100" would come before "99".
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    EXPECT_EQ(best, sorted);

    // Closing hides a floating board and gives the keys back to the main window; F7 uses its slot again.
    board->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(board));
    board->menus().item(QStringLiteral("mnuClose"))->trigger();
    // The board must be hidden and not destroyed: the same pointer is used below, where F7 has to
    // show it again while the count stays at 3.
    EXPECT_FALSE(board->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    // Activated by hand as well, so that a failed handover above does not also spoil the F7 check.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F7);
    EXPECT_EQ(WindowsOf(QStringLiteral("Scoreboard")).size(), 3);
    EXPECT_TRUE(board->isVisible());
}

TEST_F(ScoreboardWindow, PointsColumnAddsThePointsTableOfTheLoadedTemplate)
{
    {
        // Written before the program is made, since the table is read at start-up.
        lv::IniFile points(Folder + QStringLiteral("Points.txt"));
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P1"), 50);
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P2"), 40);
        ASSERT_TRUE(points.updateFile());
    }
    TfrmMain* w = MakeProgram();
    w->show(); // the start-up template reads "Points.txt"
    ASSERT_EQ(PointsTable.length(), 4);
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    // The car numbers 10, 20 and 30 differ from the ranks, so points looked up by car number would
    // not pass.
    for (int rank = 1; rank <= 3; ++rank) {
        TCompetitorInfo c;
        c.CarNumber = QString::number(rank * 10);
        c.Rank = rank;
        c.Status = QStringLiteral("Active");
        c.DriverPoints = 7;
        LiveCompetitors.append(c);
    }
    TF7* board = OpenBoard(w);
    ASSERT_TRUE(board);
    // The manual column set has the points.
    board->menus().item(QStringLiteral("mnuAutoDisplayMode"))->trigger();
    w->triggerUpdateDisplays();
    w->triggerUpdateDisplays();
    ASSERT_TRUE(board->Codes().contains(QStringLiteral("PTS")));
    EXPECT_EQ(Column(board->sgdResults, QStringLiteral("Nr")), QStringList({"10", "20", "30"}));
    // Driver points plus the points for the rank: 7 + 50 = 57, 7 + 40 = 47, and rank 3 has no
    // points in the file, which leaves 7.
    EXPECT_EQ(Column(board->sgdResults, QStringLiteral("PTS")), QStringList({"57", "47", "7"}));
}

TEST_F(ScoreboardWindow, SwappedCarsTakeTheirColoursInEveryCell)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* board = OpenBoard(w);
    ASSERT_TRUE(board);
    board->resize(700, 400);
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.SessionCode = QStringLiteral("R1");
    TeamCars = QStringLiteral("2");
    // One entry stays in front of the cars, so car k sits at index k and the swap of entries 1 and
    // 2 below exchanges cars 1 and 2.
    Scoreboards[0].setLength(1);
    for (int k = 1; k <= 3; ++k) {
        // The same texts in both rows, so only the colour tells the cars apart.
        const int32_t i = PlacedCar(k, 10);
        LiveCompetitors[i].LastName = QStringLiteral("Driver");
    }
    TDisplayChanges carsMoved;
    carsMoved.add(dcCars | dcOrders);
    w->NoteChanges(carsMoved);
    w->triggerUpdateDisplays();
    ASSERT_EQ(Column(board->sgdResults, QStringLiteral("Nr")).mid(0, 3),
              (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Set up after the first display, so its starting picture has car 1 in the top row.
    RepaintProbe probe(board->sgdResults->viewport());

    // Car 2, the team car, passes car 1.
    std::swap(Scoreboards[0][1], Scoreboards[0][2]);
    // The ranks change together with the display order, so both tell of the same pass.
    std::swap(LiveCompetitors[0].Rank, LiveCompetitors[1].Rank);
    w->NoteChanges(carsMoved);
    w->triggerUpdateDisplays();
    ASSERT_EQ(Column(board->sgdResults, QStringLiteral("Nr")).mid(0, 3),
              (QStringList {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    const QImage shown = probe.shown();
    // Without a visible change the comparison on the next line would pass for a board that
    // repainted nothing.
    EXPECT_NE(probe.full(), probe.before());
    EXPECT_TRUE(shown == probe.full()) << "a cell of a swapped row kept the look of the car that left it";
}

TEST_F(ScoreboardWindow, OvalQualifyingClearsTheSpeedDifferenceOfACarThatHasNone)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* board = OpenBoard(w);
    ASSERT_TRUE(board);
    LiveTrackData.IsOval = true;
    LiveSessionInfo.RunType = QStringLiteral("Q");
    LiveSessionInfo.SessionCode = QStringLiteral("Q1");
    LiveSessionInfo.TrackLength = 2.5;
    // PlacedCar fills list 0 and the loop fills list 1; both start with one entry ahead of the
    // cars.
    Scoreboards[0].setLength(1);
    Scoreboards[1].setLength(1);
    int32_t cars[2] = {};
    for (int k = 1; k <= 2; ++k) {
        const int32_t i = PlacedCar(k, 0);
        LiveCompetitors[i].QualifyingRank = k;
        LiveCompetitors[i].DiffSpeedCache = 40 + k; // as a session loaded from a file left them
        Scoreboards[1].append({i, 0});
        cars[k - 1] = i;
    }
    // Car 1 alone gets qualifying laps and a time, which makes car 2 the one without a speed
    // difference.
    LiveCompetitors[cars[0]].QLaps = 2;
    LiveCompetitors[cars[0]].QTime = 800000;
    TDisplayChanges changed;
    changed.add(dcCars | dcOrders);
    w->NoteChanges(changed);
    w->triggerUpdateDisplays();
    // Car 2 has no qualifying time: the board shows no speed difference for it...
    const auto average = [board](const QString& number) {
        for (int r = 0; r < board->Table.rowCount(); ++r) {
            const TSbRow& row = board->Table.row(r);
            if (row.Values[size_t(sbf::idx("Nr"))].S.trimmed() == number)
                return row.Values[size_t(sbf::idx("Average"))].I;
        }
        // Reached when no row has the number, so a missing car 1 fails the check for 41.
        return int64_t(-1);
    };
    EXPECT_EQ(average(QStringLiteral("2")), kNoTime);
    // Car 1 keeps the value planted in the loop, 40 + 1 = 41; car 2's planted 42 must not appear.
    EXPECT_EQ(average(QStringLiteral("1")), 41);
    // ...and the next tick clears its cache in the model; the timed car keeps its own.
    w->triggerUpdateDisplays();
    EXPECT_EQ(LiveCompetitors[cars[1]].DiffSpeedCache, 0);
    EXPECT_EQ(LiveCompetitors[cars[0]].DiffSpeedCache, 41);
}
