// Time cards: opened by "Time Card" (F6) on a results row of a race served by
// the feed simulator on 127.0.0.1, filled from the model or the session logs,
// the window list, the summary rows and the bound car numbers.

#include "TimeCardFixture.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "model/Registry.h"
#include "popups/TimeCard.h"
#include "popups/TimeCardCells.h"
#include "platform/ui/DataGrid.h"
#include "util/ui/DatasetModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace lv::feedsim;

TEST_F(TimeCardWindow, F6OnAResultsRowShowsTheCarsLapsFromTheModelAndTheLogs)
{
    GeneratorOptions options;
    options.cars = 5;
    options.sections = 3;
    options.durationHours = 0.1;
    options.yellowFlag = false;
    options.seed = 9;
    RaceGenerator truthRun(options);
    truthRun.generateAll();
    const GroundTruth& truth = truthRun.truth();
    ServeRace(Server, options);
    TfrmMain* w = MakeProgram({QStringLiteral("lapvane")});
    w->show();
    const CarTruth& car = truth.cars[1];
    const QString number = QString::fromStdString(car.number);
    ASSERT_TRUE(WaitFor([&] {
        const int32_t i = FindOrAddCompetitor(number, -1, false);
        return i >= 0 && std::as_const(LiveCompetitors)[i].Laps >= int32_t(car.laps.size());
    }, 60000));
    // The results grid shows the car: its row becomes current and F6 opens its card.
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    int row = -1;
    ASSERT_TRUE(WaitFor([&] {
        for (int r = 1; r < m->gridRowCount(); ++r) {
            QString text = m->cell(nr, r);
            if (text.remove(QLatin1Char('K')).remove(QLatin1Char('C')).trimmed() == number)
                row = r - 1;
        }
        return row >= 0;
    }));
    w->sgdSessionResults->setCurrentIndex(m->index(row, nr));
    QAction* item = w->menus().item(QStringLiteral("mnuTimeCard"));
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("F6")));
    w->activateWindow();
    QTest::keyClick(w, Qt::Key_F6);
    ASSERT_EQ(frmTimeCard().size(), 1u);
    TfrmTimeCard* card = frmTimeCard().front();
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->CarText, number);
    QAbstractItemModelTester tester(card->DataSource, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const double perSecond = double(truthRun.ticksPerSecond());
    const QList<QVariant> laps = Column(card, "Lap");
    const QList<QVariant> times = Column(card, "LapTime");
    const QList<QVariant> positions = Column(card, "P");
    const QList<QVariant> s1 = Column(card, "S1");
    ASSERT_EQ(laps.size(), int(car.laps.size()));
    const size_t sectionCount = truthRun.track().sections.size();
    for (int r = 0; r < laps.size(); ++r) {
        const LapTruth& lap = car.laps[size_t(laps[r].toInt() - 1)];
        EXPECT_NEAR(times[r].toDouble(), double(lap.lapTime) / perSecond, 1e-6) << "lap " << lap.lap;
        EXPECT_EQ(positions[r].toInt(), lap.position) << "lap " << lap.lap;
        const int32_t section = car.sectionTime(size_t(lap.lap - 1), 0, sectionCount);
        if (section > 0 && s1[r].isValid()) {
            EXPECT_NEAR(s1[r].toDouble(), section / perSecond, 1e-6) << "lap " << lap.lap;
        }
    }
    EXPECT_TRUE(std::any_of(s1.begin(), s1.end(), [](const QVariant& v) { return v.isValid(); }));

    // A second Refresh adds nothing.
    card->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_EQ(card->DataSource->rowCount(), laps.size());

    // The session logs give the same laps.
    card->menus().item(QStringLiteral("mnuIncludeInvalid"))->trigger();
    ASSERT_TRUE(card->menus().checked(QStringLiteral("mnuIncludeInvalid")));
    const QList<QVariant> logged = Column(card, "LapTime");
    ASSERT_EQ(logged.size(), times.size());
    for (int r = 0; r < logged.size(); ++r)
        EXPECT_NEAR(logged[r].toDouble(), times[r].toDouble(), 1e-6) << r;
}

TEST_F(TimeCardWindow, ACardOfANewSessionUnderTheSameTableNameShowsItsOwnSections)
{
    // The first card's table goes with the card; the next card of that number
    // makes a table of the same name with the new track's sections.
    MakeProgram();
    ModelCar(QStringLiteral("12"), 3, 80000);
    TfrmTimeCard* first = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    const QString table = first->tableName();
    EXPECT_EQ(Column(first, "S2"), (QList<QVariant>{40.0, 40.0, 40.0}));
    delete first;
    frmTimeCard().clear();

    TrackSections({"T1", "I1", "I2"}, 1.0);
    TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("12"), -1, false)];
    for (int l = 1; l <= 3; ++l) {
        c.LapTimes[l].Sections.setLength(3);
        for (int k = 0; k < 3; ++k)
            c.LapTimes[l].Sections[k].SectionTime = 10000 * (k + 1);
    }
    TfrmTimeCard* second = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    ASSERT_EQ(second->tableName(), table);
    EXPECT_EQ(second->DataSource->fieldIndex(QStringLiteral("S2")), -1);
    EXPECT_EQ(Column(second, "T1"), (QList<QVariant>{10.0, 10.0, 10.0}));
    EXPECT_EQ(Column(second, "I2"), (QList<QVariant>{30.0, 30.0, 30.0}));
    EXPECT_EQ(Column(second, "LapTime").size(), 3);
}

TEST_F(TimeCardWindow, LogPathMarksInvalidatedLapsAndBindsTheCarNumber)
{
    MakeProgram()->show();
    ASSERT_TRUE(tblSessionLog);
    ModelCar(QStringLiteral("7"), 0);
    LiveSessionInfo.TimeResolution = 1;
    const struct {
        const char* number;
        int64_t elapsed;
        const char* status;
    } rows[] = {{"7", 90000, "Active"}, {"7", 180000, "InValidated"}, {"8", 90500, "Active"}};
    for (const auto& r : rows) {
        lv::Table& t = *tblSessionLog;
        ASSERT_TRUE(t.append());
        t.setText(u"SessionCode", QStringLiteral("R1.L"));
        t.setText(u"Number", QString::fromLatin1(r.number));
        t.setInt(u"Laps", r.elapsed / 90000);
        t.setInt(u"ElapsedTime", r.elapsed);
        t.setInt(u"LapTime", 90000);
        t.setText(u"LapStatus", QStringLiteral("T"));
        t.setText(u"Status", QString::fromLatin1(r.status));
        t.setText(u"TrackStatus", QStringLiteral("G"));
        ASSERT_TRUE(t.post());
    }
    const int32_t competitors = LiveCompetitors.length();

    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("7"));
    card->menus().item(QStringLiteral("mnuIncludeInvalid"))->trigger();
    EXPECT_EQ(Column(card, "Status"), (QList<QVariant>{QStringLiteral("T"), QStringLiteral("I")}));
    EXPECT_EQ(Column(card, "Car"), (QList<QVariant>{QStringLiteral("7"), QStringLiteral("7")}));
    EXPECT_TRUE(card->dbgResults->isEnabled());
    // The log path rewrites the rows it finds again.
    card->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_EQ(card->DataSource->rowCount(), 2);

    // Car numbers are values, never SQL: no other car's rows, no new competitor.
    for (const char* hostile : {"1' OR '1'='1", "7\" OR \"1\"=\"1", "8'--"}) {
        TfrmTimeCard* other = TfrmTimeCard::ShowForCar(QString::fromLatin1(hostile));
        other->menus().item(QStringLiteral("mnuIncludeInvalid"))->setChecked(true);
        other->RefreshTimeCard(QString::fromLatin1(hostile));
        EXPECT_EQ(other->DataSource->rowCount(), 0) << hostile;
        other->menus().item(QStringLiteral("mnuIncludeInvalid"))->setChecked(false);
        other->RefreshTimeCard(QString::fromLatin1(hostile));
        EXPECT_EQ(other->DataSource->rowCount(), 0) << hostile;
    }
    EXPECT_EQ(LiveCompetitors.length(), competitors);
    EXPECT_EQ(tblSessionLog->recordCount(), 3);
}

TEST_F(TimeCardWindow, ShowForCarReusesTheOpenCardAndStacksNewOnes)
{
    MakeProgram();
    ModelCar(QStringLiteral("12"), 5);
    TfrmTimeCard* first = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Tag, 1);
    // No "F6" section: 640 × 480, over the main window below its menu, not at the desktop's corner.
    EXPECT_EQ(first->size(), QSize(640, 480));
    EXPECT_NE(first->pos(), QPoint(0, 0));
    EXPECT_GE(first->frameGeometry().top(), frmMain->menuWidget()->mapToGlobal(QPoint(0, frmMain->menuWidget()->height())).y());
    EXPECT_EQ(first->DataSource->rowCount(), 5);
    EXPECT_TRUE(first->tableName().startsWith(QStringLiteral("TimeCard_")));
    EXPECT_TRUE(first->windowTitle().contains(QStringLiteral(" 12 ")));
    EXPECT_EQ(Column(first, "LSP"), (QList<QVariant>{qlonglong(1), qlonglong(2), qlonglong(3), qlonglong(1), qlonglong(2)}));

    EXPECT_EQ(TfrmTimeCard::ShowForCar(QStringLiteral("12")), first);
    EXPECT_EQ(frmTimeCard().size(), 1u);
    EXPECT_EQ(first->DataSource->rowCount(), 5);

    // Hidden, the card forgets its car and its table: a new one comes, lower and to the right.
    first->menus().item(QStringLiteral("mnuClose"))->trigger();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->hasTable());
    TfrmTimeCard* second = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Tag, 2);
    // As far as the screen allows: a window opens whole on its screen.
    const QRect screen = second->screen()->availableGeometry();
    const QPoint stacked = first->pos() + QPoint(10, 10);
    EXPECT_EQ(second->pos(), QPoint(std::min(stacked.x(), screen.right() + 1 - second->frameGeometry().width()),
                                    std::min(stacked.y(), screen.bottom() + 1 - second->frameGeometry().height())));
    EXPECT_GT(second->pos().y(), first->pos().y());
    EXPECT_NE(second->tableName(), first->tableName());

    // A card with a negative Tag fills nothing.
    TfrmTimeCard inert;
    inert.RefreshTimeCard(QStringLiteral("12"));
    EXPECT_FALSE(inert.hasTable());

    // Save CSV writes the card's rows.
    const QString csv = Folder + QStringLiteral("card.csv");
    popups::PopupDialogs().SaveFile = [&](const QString&, const QString&, const QString&) { return std::optional<QString>(csv); };
    second->menus().item(QStringLiteral("mnuSaveCSV"))->trigger();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("P,Car,Driver,Lap,LapTime")));
}

TEST_F(TimeCardWindow, RefreshGoesBackToTheUsersLapOrFollowsTheNewestLaps)
{
    MakeProgram();
    const int32_t car = ModelCar(QStringLiteral("12"), 30);
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    ASSERT_TRUE(card);
    card->resize(640, 200); // a handful of the 30 laps on screen
    ASSERT_EQ(card->DataSource->rowCount(), 30);
    lv::DataGrid* grid = card->dbgResults;
    const int lapField = card->DataSource->fieldIndex(QStringLiteral("Lap"));
    const auto runLaps = [car](int count) {
        TCompetitorInfo& c = LiveCompetitors[car];
        for (int k = 0; k < count; ++k) {
            const int l = c.Laps + 1;
            TLapTimes lap = std::as_const(c.LapTimes)[1];
            lap.Lap = l;
            lap.ElapsedTime = int64_t(l) * 90000;
            c.LapTimes.append(lap);
            c.Laps = l;
        }
    };
    const auto clickLap = [&](int lap) {
        const int row = lap - 1;
        const QModelIndex cell = grid->model()->index(row, grid->fieldColumn(QStringLiteral("LapTime")));
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        ASSERT_EQ(grid->currentIndex().row(), row);
    };
    const auto pressF6 = [&] {
        card->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(card));
        QTest::keyClick(grid, Qt::Key_F6);
    };
    // The lap on screen after the refresh, and whether its whole row shows.
    const auto shownLap = [&] {
        const QModelIndex current = grid->currentIndex();
        const bool whole = grid->viewport()->rect().contains(grid->visualRect(current));
        return whole ? card->DataSource->rawValue(current.row(), lapField).toInt() : -1;
    };

    // Far up the card the user's lap stays in view while the car runs on.
    clickLap(5);
    runLaps(2);
    pressF6();
    ASSERT_EQ(card->DataSource->rowCount(), 32);
    EXPECT_EQ(shownLap(), 5);
    // Near its end the card follows the newest lap.
    clickLap(28);
    runLaps(1);
    pressF6();
    EXPECT_EQ(shownLap(), 33);
}

TEST_F(TimeCardWindow, TowLapsLeftOutByNumberAndLapsWithoutElapsedTimeGetOne)
{
    DecimalSeparatorGuard comma(QLatin1Char(','));
    MakeProgram();
    const int32_t i = ModelCar(QStringLiteral("9"), 4);
    LiveSessionInfo.StartTime = 1000;
    {
        TCompetitorInfo& c = LiveCompetitors[i];
        c.LapTimes[2].ElapsedTime = 0;
        c.LapTimes[2].TOD = 181000;
        for (int l = 1; l <= 4; ++l)
            c.LapTimes[l].MinGapOnStraights = l % 2 ? 50000 : 90000;
    }
    MinimumCleanGap = 70000;
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("9"));
    // The lap's elapsed time comes from its time of day, in the model too.
    EXPECT_EQ(std::as_const(LiveCompetitors)[i].LapTimes[2].ElapsedTime, 180000);
    EXPECT_EQ(Column(card, "ElapsedTime")[1].toDouble(), 180.0);
    // Laps with a minimum gap on the straights of 70 s or less are tow laps, whatever the separator.
    card->menus().item(QStringLiteral("mnuExcludeTowLaps"))->trigger();
    EXPECT_EQ(Column(card, "Lap"), (QList<QVariant>{qlonglong(2), qlonglong(4)}));
    card->menus().item(QStringLiteral("mnuExcludeTowLaps"))->trigger();
    EXPECT_EQ(card->DataSource->rowCount(), 4);
}

TEST_F(TimeCardWindow, SummaryRowsOnlyForOneCar)
{
    MakeProgram();
    ModelCar(QStringLiteral("12"), 3);
    ModelCar(QStringLiteral("5"), 2);
    OptimalLap.LapTime = 88000;
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    card->menus().item(QStringLiteral("mnuIncludeSessionSummary"))->trigger();
    // Without a running order or a class leader only the rows against the theoretical best.
    QList<QVariant> cars = Column(card, "Car");
    EXPECT_EQ(cars.count(QStringLiteral("BTL")), 1);
    EXPECT_EQ(cars.count(QStringLiteral("VsTL")), 1);
    EXPECT_EQ(cars.count(QStringLiteral("P1TL")), 0);
    const int vs = int(cars.indexOf(QStringLiteral("VsTL")));
    EXPECT_NEAR(Column(card, "LapTime")[vs].toDouble(), 1.0, 1e-9);

    // With a leader, all six; a second car in the list: none are written.
    TArrayOfScoreboard& order = Scoreboards[0];
    order.setLength(3);
    order[1].CompetitorIndex = FindOrAddCompetitor(QStringLiteral("5"), -1, false);
    card->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    cars = Column(card, "Car");
    for (const char* key : {"BTL", "VsTL", "P1TL", "VsP1TL", "P1BL", "VsP1BL"})
        EXPECT_EQ(cars.count(QString::fromLatin1(key)), 1) << key;

    TfrmTimeCard* both = TfrmTimeCard::ShowForCar(QStringLiteral("12 5"));
    both->menus().item(QStringLiteral("mnuIncludeSessionSummary"))->trigger();
    cars = Column(both, "Car");
    EXPECT_EQ(cars.count(QStringLiteral("BTL")), 0);
    EXPECT_EQ(cars.count(QStringLiteral("12")), 3);
    EXPECT_EQ(cars.count(QStringLiteral("5")), 2);
}

} // namespace

TEST_F(TimeCardWindow, F6OpensTheRowsOwnCarWhateverLettersItsNumberHas)
{
    TfrmMain* w = MakeProgram();
    w->show();
    // "8K" under a caution shows as "C8K"; "C12" has a letter of its own.
    const int32_t marked = ModelCar(QStringLiteral("8K"), 3);
    const int32_t lettered = ModelCar(QStringLiteral("C12"), 3);
    LiveCompetitors[marked].TrackStatus = QStringLiteral("C");
    LiveSessionInfo.TrackStatus = QStringLiteral("C");
    Scoreboards[0].setLength(1);
    Scoreboards[0].append({marked, 0});
    Scoreboards[0].append({lettered, 0});
    LiveCompetitors[marked].Rank = 1;
    LiveCompetitors[lettered].Rank = 2;
    w->UpdateDisplays();
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    ASSERT_EQ(m->cell(nr, 1), QStringLiteral("C8K"));
    ASSERT_EQ(m->cell(nr, 2), QStringLiteral("C12"));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    for (const auto& [row, number] : {std::pair(0, "8K"), std::pair(1, "C12")}) {
        w->sgdSessionResults->setCurrentIndex(m->index(row, nr));
        QTest::keyClick(w, Qt::Key_F6);
        ASSERT_FALSE(frmTimeCard().empty());
        EXPECT_EQ(frmTimeCard().back()->CarText, QString::fromLatin1(number));
        EXPECT_EQ(frmTimeCard().back()->DataSource->rowCount(), 3) << number;
    }
}

TEST_F(TimeCardWindow, EachPaintTakesTheCarsColoursFromWhereTheCarNowIs)
{
    MakeProgram();
    ModelCar(QStringLiteral("12"), 3);
    const int32_t seven = ModelCar(QStringLiteral("7"), 3);
    LiveCompetitors[seven].CarColor = int32_t(clNavy);
    LiveCompetitors[seven].PenColor = int32_t(clYellow);
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("12"));
    ASSERT_TRUE(card);
    card->resize(900, 400);
    card->menus().item(QStringLiteral("mnuCarColorRows"))->trigger();
    ASSERT_TRUE(card->menus().checked(QStringLiteral("mnuCarColorRows")));
    const int driver = card->DataSource->fieldIndex(QStringLiteral("Driver"));
    ASSERT_GE(driver, 0);
    const auto brushAt = [&] {
        const QRect r = card->dbgResults->visualRect(card->DataSource->index(0, driver));
        return QColor(card->dbgResults->viewport()->grab().toImage().pixel(r.left() + 1, r.center().y()));
    };
    const QColor navy = QColor(0, 0, 128);
    EXPECT_NE(brushAt(), navy);
    // The cars change places in the list: car 12's rows keep car 12's colours.
    std::swap(LiveCompetitors[0], LiveCompetitors[1]);
    ASSERT_EQ(FindOrAddCompetitor(QStringLiteral("12"), -1, false), 1);
    EXPECT_NE(brushAt(), navy);
    std::swap(LiveCompetitors[0], LiveCompetitors[1]);
    LiveCompetitors[0].CarColor = int32_t(clNavy);
    LiveCompetitors[0].PenColor = int32_t(clYellow);
    EXPECT_EQ(brushAt(), navy);
}

// "Reset Columns" and the first show give every column room for its title and
// the widest value the card shows (signed ten-minute times, three-digit laps
// and places, 999.9999 speeds), minutes included, in the grid's font.
TEST(TimeCardColumnWidths, EveryColumnFitsItsTitleAndWidestValue)
{
    EnsureApp();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    const QFontMetrics fm(font);
    const auto measure = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    TTimeCardSectionMarks marks;
    struct Case {
        const char* title;
        std::initializer_list<const char*> values;
    };
    const std::initializer_list<const char*> times = {"1:35.9298", "100.4961", "9:59.9999", "59.9999", "10:00.0000",
                                                      "-9:59.9999"};
    const Case cases[] = {
        {"LapTime", times}, {"Diff", times}, {"Gap", times}, {"BestLap", times}, {"L1", times},
        {"Speed", {"999.9999", "100.1234"}}, {"SPD_T1", {"999.9999"}}, {"Status", {"P"}}, {"Lap", {"999"}},
        {"P", {"123"}}, {"ElapsedTime", {"23:59:59.9999"}}, {"TOD", {"23:59:59.9999"}},
    };
    for (const Case& k : cases) {
        const QString title = QString::fromLatin1(k.title);
        const int reset = TimeCardColumnWidth(title, title, marks, measure);
        const int first = TimeCardFirstShowWidth(title, measure);
        // The painter keeps 1 pixel at the left and 5 at the right of a cell.
        for (const char* text : k.values) {
            EXPECT_GE(reset, measure(QString::fromLatin1(text)) + 6) << k.title << " " << text;
            if (first >= 0)
                EXPECT_GE(first, measure(QString::fromLatin1(text)) + 6) << k.title << " first show " << text;
        }
        EXPECT_GE(reset, measure(title) + 6) << k.title << " title";
        if (first >= 0)
            EXPECT_GE(first, measure(title) + 6) << k.title << " title at the first show";
    }
}

namespace {

// A card scrolled so that its top row stands half under the titles still
// writes that row's texts: its cells were painted blank, an empty row in the
// middle of the laps.
TEST_F(TimeCardWindow, ARowHalfScrolledUnderTheTitlesKeepsItsTexts)
{
    MakeProgram();
    ModelCar(QStringLiteral("74"), 40);
    TfrmTimeCard* card = TfrmTimeCard::ShowForCar(QStringLiteral("74"));
    ASSERT_TRUE(card);
    card->resize(900, 300);
    lv::DataGrid* g = card->dbgResults;
    QApplication::processEvents();
    const int lap = g->fieldColumn(QStringLiteral("Lap"));
    const int rowHeight = g->rowHeight(0);
    ASSERT_GT(rowHeight, 6);
    g->verticalScrollBar()->setValue(10 * rowHeight + rowHeight / 3);
    QApplication::processEvents();
    const int top = g->rowAt(0);
    const QRect cell = g->visualRect(g->model()->index(top, lap));
    ASSERT_LT(cell.top(), 0);
    ASSERT_GT(cell.bottom(), 2);
    // The lap number's digits show in the part of the cell still in view.
    const QImage image = g->viewport()->grab().toImage();
    int ink = 0;
    for (int y = 0; y <= cell.bottom() && y < image.height(); ++y) {
        for (int x = std::max(cell.left(), 0); x <= cell.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 100;
    }
    EXPECT_GT(ink, 0) << "lap " << Column(card, "Lap")[top].toInt();
}

} // namespace
