// The running-order window with the main window, offscreen: reached by the
// main window's "Running Order" (F9) item, fed by a generated race on
// 127.0.0.1, its settings section through a restart, its strip places, its
// commands.

#include "main/MainFixture.h"

#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "shell/StartupWindows.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "grid/CellText.h"
#include "popups/RunningOrderWindow.h"
#include "util/TextUtils.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <random>

namespace {

using namespace lv::feedsim;

// Runs the pop-up together with a real main window. Settings pass from one start to the next
// through the program's ini file, so a test saves them before Restart if they are to survive.
class RunningOrderWindow : public MainTest {
protected:
    void TearDown() override
    {
        // The pop-ups go before the main window, which is the parent of those that are not
        // detached.
        DestroyStartupWindows();
        MainTest::TearDown();
    }

    // The main window and the windows of the start-up list, as the program makes them.
    TfrmMain* Start(QStringList arguments = {QStringLiteral("lapvane")})
    {
        // Registered before CreateStartupWindows below, which makes the windows of that list.
        RegisterRunningOrderWindow();
        TfrmMain* w = MakeWindow(arguments);
        // Has to be set before the pop-ups are made, since it decides whether they get the main
        // window as parent. The size check guards the access to arguments[1].
        w->DetachPopups = arguments.size() > 1 && arguments[1].contains(QLatin1String("detach"));
        // The page sites the main window offers to pop-ups.
        if (!lv::DockSite::find(QStringLiteral("pgMaster")))
            new lv::DockSite(w->pgMaster);
        // The lookup avoids a second site of the same name, and pgMain may be null. The sites have
        // to stand before the pop-ups are created, because a saved layout can dock one at once.
        if (!lv::DockSite::find(QStringLiteral("pgMain")) && w->pgMain)
            new lv::DockSite(w->pgMain);
        CreateStartupWindows();
        return w;
    }
    // Starts again with the default arguments, so a "detach" from an earlier Start is not carried
    // over. Pointers to the old windows are invalid afterwards.
    void Restart()
    {
        DestroyStartupWindows();
        CloseWindow();
        Start();
    }
    // Fetched anew after each Restart, since that makes a different window object.
    TfrmRunningOrder* Window() const { return frmRunningOrder.data(); }

    // Removes everything before the first digit: "G*1" gives "1" and "*P2" gives "2". A text
    // without digits becomes empty, which callers take as no car.
    static QString Car(const QString& text)
    {
        QString t = text;
        while (!t.isEmpty() && !t.front().isDigit())
            t.remove(0, 1);
        return t;
    }

    FeedServer Server;
};

// Generates a race twice from the same options, once for its truth and once through the server,
// and compares the window's rows with the generator's road order at the moment the stream stops.
TEST_F(RunningOrderWindow, F9OpensItAndItFollowsTheRoadOfAGeneratedRace)
{
    GeneratorOptions options;
    options.cars = 8;
    options.sections = 4;
    options.durationHours = 0.25;
    options.stintLaps = 4;
    options.weather = false;
    // A fixed seed makes the probe, the reference and the served race the same race.
    options.seed = 11;
    // Cut the stream while a car is in the pit lane.
    int64_t cut = 0;
    {
        RaceGenerator probe(options);
        probe.generateAll();
        for (const CarTruth& car : probe.truth().cars) {
            for (const PitStopTruth& stop : car.pitStops) {
                if (stop.pitInElapsed > 0 && (cut == 0 || stop.pitInElapsed < cut))
                    cut = stop.pitInElapsed;
            }
        }
        ASSERT_GT(cut, 0);
        // Converts the entry from ticks to seconds and adds two, so the stream ends shortly after
        // that car has entered the pit lane.
        options.stopAfterSec = double(cut) / double(probe.ticksPerSecond()) + 2.0;
    }
    // Generated after stopAfterSec is set, so its truth describes the road at the cut and not at
    // the end of the full race.
    RaceGenerator reference(options);
    reference.generateAll();
    const GroundTruth& truth = reference.truth();
    Server.setGenerator(options, 0);
    ASSERT_TRUE(Server.start());
    lv::IniFile ini = FeedIni(Server.port());
    // Written to disk before Start, so that the program finds the server's port when it comes up.
    ASSERT_TRUE(ini.updateFile());

    TfrmMain* w = Start();
    const FeedArrival arrival(w);
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    // Watches the grid's model during the whole test; in Fatal mode a breach of the model rules
    // ends the program at once.
    QAbstractItemModelTester tester(ro->sgdResults->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    w->show();
    EXPECT_FALSE(ro->isVisible());
    QAction* item = w->menus().item(QStringLiteral("mnuRunningOrder"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F9));
    w->activateWindow();
    // Qt delivers a shortcut only when its window is active, so the key press has to wait for
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F9);
    ASSERT_TRUE(ro->isVisible());
    EXPECT_EQ(ro->windowTitle(), QStringLiteral("Running Order"));
    EXPECT_TRUE(w->RunningOrderUpdatesOnEvents());

    // The whole stream received and decoded; the rebuild the last pass queued runs now.
    ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(Server); })) << arrival.Progress(Server);
    QCoreApplication::sendPostedEvents();

    // The cars on the racing line in the generator's road order.
    const lv::StringGrid* g = ro->sgdResults;
    const int nr = ro->Order.Grid.col(u"Nr");
    ASSERT_GE(nr, 0);
    QStringList shown;
    // Row 0 holds the titles, and rows without a car are skipped.
    for (int r = 1; r < g->rowCount(); ++r) {
        const QString car = Car(g->cells(nr, r));
        if (!car.isEmpty())
            shown << car;
    }
    QStringList onTrack;
    QString pitCar;
    // Divides the true road order into cars on the track, kept in sequence, and a car in the pit
    // lane; with several in the lane the last one is used.
    for (const RoadPlace& p : truth.road) {
        const QString number = QString::fromStdString(truth.cars[size_t(p.car)].number);
        if (p.pitLane)
            pitCar = number;
        else
            onTrack << number;
    }
    // With fewer than three cars the comparison of sequences would prove little.
    ASSERT_GE(onTrack.size(), 3);
    // Pit cars are filtered out because their row is not compared here. A missing, doubled or
    // misplaced car on the track still makes the two lists differ.
    QStringList seen;
    for (const QString& car : shown) {
        if (onTrack.contains(car))
            seen << car;
    }
    EXPECT_EQ(seen, onTrack) << shown.join(QLatin1Char(' ')).toStdString();

    // Refresh (F5) starts no freeze: the commands that would clear one are hidden.
    QAction* refresh = ro->menus().item(QStringLiteral("mnuRefresh"));
    EXPECT_EQ(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(ro->menus().item(QStringLiteral("mnuClearFreeze"))->isVisible());
    refresh->trigger();
    EXPECT_EQ(ro->Order.FreezeLap, -1);
    EXPECT_FALSE(HasRows(ro->Order.FrozenOrder));
    EXPECT_FALSE(ro->Order.FrozenSideShown());
    EXPECT_EQ(ro->windowTitle(), QStringLiteral("Running Order"));

    // The car in the pit lane shows the pit style.
    ASSERT_FALSE(pitCar.isEmpty());
    // List index 0 is grid row 1. A car that is not shown gives -1 and so row 0, which the next
    // check rejects.
    const int row = int(shown.indexOf(pitCar)) + 1;
    ASSERT_GE(row, 1) << pitCar.toStdString();
    const TCellStyle st = RunningOrderCellStyle({&ro->Order, clWhite}, u"Nr", g->cells(nr, row), row);
    EXPECT_EQ(st.Brush, clBlue) << g->cells(nr, row).toStdString();
    EXPECT_TRUE(st.Frame);
    EXPECT_EQ(st.Text, pitCar);

    // F9 again hides it; the window's own "Close" is F9 too.
    item->trigger();
    EXPECT_FALSE(ro->isVisible());
    EXPECT_FALSE(w->RunningOrderUpdatesOnEvents());
    // Brings the window back first, so that its own Close command has something to hide.
    item->trigger();
    QAction* close = ro->menus().item(QStringLiteral("mnuClose"));
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::Key_F9));
    close->trigger();
    EXPECT_FALSE(ro->isVisible());
}

// The rebuilds a processing pass asks for run once after it. Over random races
// the window then shows what a rebuild at that moment shows (records after a
// pass's last crossing included), and the crossings edit the line-up as with
// a rebuild at every crossing.
TEST_F(RunningOrderWindow, RebuildAfterThePassMatchesARebuildAtEveryCrossing)
{
    // Takes the main window's place towards the feed processor and passes each call on to two
    // windows, so both see exactly the same crossings in the same sequence.
    struct TBoth : TFeedWindows {
        TfrmRunningOrder* Plain = nullptr;
        TfrmRunningOrder* Deferred = nullptr;
        void RecordCrossing(TCompetitorInfo& c) override
        {
            Plain->RecordCrossing(c);
            Deferred->RecordCrossing(c);
        }
        void RecordBlendedCrossing(TCompetitorInfo& c) override
        {
            Plain->RecordBlendedCrossing(c);
            Deferred->RecordBlendedCrossing(c);
        }
        bool RunningOrderUpdatesOnEvents() const override { return true; }
        bool BuildRunningOrder() override
        {
            // The same call has two effects: Plain builds at once because DeferEventBuilds is off
            // for it, while Deferred leaves its build to the event loop.
            Plain->BuildOrderOnEvent();
            Deferred->BuildOrderOnEvent();
            Asked = true;
            return true;
        }
        // Tells the test loop that the pass wanted a rebuild; without one, neither window is
        // rebuilt before the comparison.
        bool Asked = false;
    };
    lv::ProgramFolder = Folder;
    // The fixed seed gives the same three races in each run, and SCOPED_TRACE names the race's own
    // seed on a failure.
    std::mt19937 random(20261214);
    for (int race = 0; race < 3; ++race) {
        GeneratorOptions options;
        // Between 5 and 14 cars; the stints below run from 2 to 4 laps, so pit stops come early in
        // a short race.
        options.cars = 5 + int(random() % 10);
        options.sections = 3;
        options.durationHours = 0.1;
        options.stintLaps = 2 + int(random() % 3);
        options.weather = false;
        options.seed = random();
        SCOPED_TRACE(options.seed);
        RaceGenerator generator(options);
        const std::string text = generator.generateAll();

        ResetModelState();
        lv::ProgramFolder = Folder;
        DisplayCompetitors = LiveCompetitors;
        LogToDatabase = false;
        TfrmRunningOrder plain(nullptr, false), deferred(nullptr, false);
        plain.DeferEventBuilds = false;
        plain.show();
        deferred.show();
        TBoth both;
        both.Plain = &plain;
        both.Deferred = &deferred;
        TTimeGear gear;
        lv::IniFile settings;
        gear.LoadSettings(settings);
        TFeedProcessor processor(gear, &both);
        // Slices of 512 to 2559 bytes take no notice of record ends, so a record can be split
        // between two passes.
        const size_t slice = 512 + random() % 2048;
        int compared = 0;
        for (size_t at = 0; at < text.size(); at += slice) {
            {
                // The inner block gives the lock back before ProcessInput runs; holding it longer
                // could block the processor.
                QMutexLocker lock(&InputLock);
                InputBuffer.append(QByteArrayView(text.data() + at, qsizetype(std::min(slice, text.size() - at))));
            }
            processor.ProcessInput();
            // Runs the deferred window's queued rebuild; without it that window would still show
            // the order of an earlier pass.
            QCoreApplication::processEvents();
            // A line-up to edit once the field is on the road.
            if (!HasRows(plain.Order.RestartOrder) && plain.Order.CurrentOrder.size() > 3) {
                // Size 4 or more means at least three cars besides the unused row 0. Both windows
                // get the same array, so later differences come from the crossings alone.
                plain.Order.RestartOrder = plain.Order.CurrentOrder;
                deferred.Order.RestartOrder = plain.Order.CurrentOrder;
            }
            // Copied before Plain is rebuilt below, so the comparison sees the line-up as the
            // crossings of this pass left it.
            const TRunningOrderArray lineUp = plain.Order.RestartOrder;
            // A pass that asked for a rebuild: the plain window rebuilt now, as the
            // deferred one did after the pass.
            if (both.Asked)
                plain.BuildOrder();
            both.Asked = false;
            ASSERT_EQ(plain.Order.Grid.RowCount, deferred.Order.Grid.RowCount) << "at byte " << at;
            // Cells is one flat array with 20 columns to a row: index 45 is column 5 of row 2. The
            // equal row counts checked above come first because both grids are read with the same
            // index.
            for (size_t i = 0; i < plain.Order.Grid.Cells.size(); ++i) {
                ASSERT_EQ(plain.Order.Grid.Cells[i], deferred.Order.Grid.Cells[i])
                    << "at byte " << at << ", " << plain.Order.Grid.Titles[int(i % 20)].toStdString() << " row "
                    << i / 20;
            }
            ASSERT_EQ(plain.Order.Caption, deferred.Order.Caption);
            ASSERT_EQ(lineUp.size(), deferred.Order.RestartOrder.size());
            for (size_t r = 0; r < lineUp.size(); ++r)
                ASSERT_EQ(lineUp[r].CarNumber, deferred.Order.RestartOrder[r].CarNumber);
            ++compared;
        }
        // Guards against a race so short that the loop passes without having compared much.
        EXPECT_GT(compared, 10);
        EXPECT_TRUE(HasRows(plain.Order.CurrentOrder));
        {
            // Bytes left over from this race must not run into the first record of the next one.
            QMutexLocker lock(&InputLock);
            InputBuffer.clear();
        }
    }
}

// Walks the menu table and holds each created action against the rules for it, so a new table row
// is checked without a change here.
TEST_F(RunningOrderWindow, MenuTableCreationFixesAndToggles)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    int items = 0;
    for (const TMenuRow& d : RunningOrderMenuItems()) {
        // Separate pop-up menus are no items of their own and have no action to look up.
        if (d.Kind == TMenuKind::Popup)
            continue;
        QAction* a = ro->menus().item(d.Name);
        ASSERT_TRUE(a) << d.Name;
        ++items;
        const auto rules = RunningOrderMenuFixes();
        // Names are C strings, so they are compared by content; comparing the pointers would miss
        // equal names stored twice.
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const TMenuFixRule& r) { return qstrcmp(r.Name, d.Name) == 0; });
        // Any rule for an item hides it at creation, whatever its kind; HideDisable also disables
        // it, as the next check asks.
        EXPECT_EQ(a->isVisible(), rule == rules.end()) << d.Name;
        if (rule != rules.end() && rule->Fix == TMenuFix::HideDisable) {
            EXPECT_FALSE(a->isEnabled()) << d.Name;
        }
        // An empty text in the table means no shortcut, and then nothing is compared.
        if (*d.Shortcut) {
            EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(d.Shortcut))) << d.Name;
        }
    }
    // Keeps the loop from passing on a table that has lost most of its rows.
    EXPECT_GE(items, 48);
    EXPECT_TRUE(ro->menus().checked("mnuShowDetails"));
    EXPECT_TRUE(ro->menus().checked("mnuLiveRank"));
    EXPECT_FALSE(ro->menus().item(QStringLiteral("mnuLapDownAFTERCaution"))->isEnabled());

    ro->show();
    ro->menus().item(QStringLiteral("mnuShowDriver"))->trigger();
    EXPECT_TRUE(ro->menus().checked("mnuShowDriver"));
    EXPECT_GT(ro->Order.Grid.Widths[size_t(ro->Order.Grid.col(u"Driver"))], 0);
    EXPECT_EQ(ro->windowTitle(), QStringLiteral("Running Order (Live Rank)"));
    EXPECT_FALSE(ro->menus().item(QStringLiteral("mnuHighlightLL"))->isVisible());
}

TEST_F(RunningOrderWindow, AColumnFileInTheCodePageIsReadAsItsTitles)
{
    // "±" as the one byte an older installation wrote, moved to the front.
    QStringList titles = DefaultRunningOrderTitles();
    const qsizetype plusMinus = titles.indexOf(QString::fromUtf8("±"));
    // Asserted because a missing title would give -1, and the move below would then use an invalid
    // index.
    ASSERT_GE(plusMinus, 0);
    titles.move(plusMinus, 0);
    QFile file(Folder + QStringLiteral("RunningOrder.fields"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // In the code page "±" is a single byte, and alone before a line break it is not valid UTF-8.
    // The reader therefore has to recognise the encoding and not report damage.
    file.write(StringToAnsi(titles.join(QStringLiteral("\r\n"))));
    file.close();
    // The file is in place before the window exists, so the window's first read already meets the
    // old encoding.
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    ro->show();
    ro->menus().item(QStringLiteral("mnuRefresh"))->trigger();
    EXPECT_EQ(ro->Order.Grid.Titles, titles);
    EXPECT_EQ(ro->sgdResults->cells(0, 0), QString::fromUtf8("±"));
    // Not taken for a damaged file: nothing is put aside.
    EXPECT_EQ(QDir(Folder).entryList({QStringLiteral("RunningOrder_*")}), QStringList());
}

// Goes from the header's drag to the titles, the cells and the file, then hides a column and
// resets, checking that the three stay in step.
TEST_F(RunningOrderWindow, ColumnsDraggedAndHiddenByTheUser)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    ro->show();
    // Dragging "Nr" to the front: the titles follow and the column file keeps them.
    ro->sgdResults->horizontalHeader()->moveSection(7, 0);
    EXPECT_EQ(ro->Order.Grid.Titles[0], QStringLiteral("Nr"));
    EXPECT_EQ(ro->sgdResults->cells(0, 0), QStringLiteral("Nr"));
    QFile file(Folder + QStringLiteral("RunningOrder.fields"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The former first column "#" now follows "Nr", and the titles are separated by CR LF.
    EXPECT_TRUE(file.readAll().startsWith("Nr\r\n#\r\n"));
    file.close();
    // "Hide Column" on the clicked column.
    ro->sgdResultsMouseDown(0, 1);
    ro->menus().item(QStringLiteral("mnuHideColumn"))->trigger();
    EXPECT_EQ(ro->sgdResults->colWidth(0), 0);
    // "Reset Columns" brings the default set back.
    ro->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
    // The reset undoes both changes: the dragged order and the hidden width.
    EXPECT_EQ(ro->Order.Grid.Titles, DefaultRunningOrderTitles());
    EXPECT_GT(ro->sgdResults->colWidth(ro->Order.Grid.col(u"Nr")), 0);
}

// The first save proves that the file is not written without a row move, and the second that a
// single move is enough to have it written.
TEST_F(RunningOrderWindow, ARowMovedSinceStartMakesTheSaveWriteTheTitlesToRunningOrderIni)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    ro->show();
    const QString file = Folder + QStringLiteral("RunningOrder.ini");
    frmMain->saveProgramSettings(nullptr);
    EXPECT_FALSE(QFileInfo::exists(file)) << "no row was moved";

    // A row moved in the grid: the rows go back where the fill writes their cars,
    // and from now on every save writes the titles as they then stand.
    ASSERT_GE(ro->sgdResults->verticalHeader()->count(), 3);
    ro->sgdResults->verticalHeader()->moveSection(0, 2);
    // The row header has undone the move, so cars and grid rows still match.
    EXPECT_EQ(ro->sgdResults->verticalHeader()->visualIndex(0), 0);
    // Moved after the row, so the saved file shows whether the titles are taken at the time of
    // saving.
    ro->sgdResults->horizontalHeader()->moveSection(7, 0);
    frmMain->saveProgramSettings(nullptr);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file ends with a line break after the last title too, unlike a plain join.
    EXPECT_EQ(saved.readAll(), (ro->Order.Grid.Titles.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    EXPECT_EQ(ro->Order.Grid.Titles[0], QStringLiteral("Nr"));
}

// Sets values through the commands, saves, restarts and reads them back, first for a floating
// window and then for each of the two strips beside the main content.
TEST_F(RunningOrderWindow, SettingsRoundTripFloatingAndInTheStripPlaces)
{
    LiveSessionInfo.TimeResolution = 10;
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    ro->setGeometry(120, 140, 420, 380);
    ro->show();
    // Answers by dialog title in place of the user; any title but the two named gets 750, which
    // the refresh rate uses.
    ro->Dialogs.InputText = [](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        if (title == QLatin1String("Gap Threshold"))
            return QStringLiteral("0.5");
        if (title == QLatin1String("Gap Precision"))
            return QStringLiteral("4");
        return QStringLiteral("750");
    };
    ro->SetHighlightGap();
    // 0.5 s is 500 ms, and at 10 ticks each that makes 5000.
    EXPECT_EQ(ro->Order.GapThreshold, 5000) << "0.5 s at time resolution 10";
    EXPECT_TRUE(ro->menus().checked("mnuHighlightGap"));
    ro->setGapPrecision();
    ro->mnuTimedRefreshesClick();
    EXPECT_EQ(ro->tmrUpdate->interval(), 750u);
    // A refresh interval switches the window from rebuilding on events to its timer; the value 0
    // further down switches it back.
    EXPECT_FALSE(ro->UpdatesOnEvents());
    ro->menus().setChecked("mnuPostPitCar", true);
    ro->menus().setChecked("mnuShadedRows", false);
    PassAroundColor = 0x00A5FF;
    QFont f = ro->sgdResults->font();
    f.setPointSize(13);
    ro->sgdResults->setFont(f);
    // A bad threshold keeps the value and says why.
    ro->Dialogs.InputText = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("half");
    };
    ro->SetHighlightGap();
    EXPECT_EQ(ro->Order.GapThreshold, 5000);
    // Asserted before back() is called, which needs a non-empty list.
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.back().contains(QLatin1String("half")));
    // Refresh Rate 0: event driven again.
    ro->Dialogs.InputText = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("0");
    };
    ro->mnuTimedRefreshesClick();
    EXPECT_TRUE(ro->UpdatesOnEvents());

    // The main window's Save Settings writes the section.
    Window()->Dialogs = {};
    frmMain->saveProgramSettings(nullptr);
    lv::IniFile saved = ProgramIni();
    const QString s = QStringLiteral("frmRunningOrder");
    EXPECT_FALSE(saved.readBool(s, QStringLiteral("Docked"), true));
    EXPECT_EQ(saved.readInteger(s, QStringLiteral("GapThreshold"), 0), 5000);
    EXPECT_EQ(saved.readInteger(s, QStringLiteral("DisplayPrecision"), 0), 4);
    EXPECT_EQ(saved.readInteger(s, QStringLiteral("PassAroundColor"), 0), 0x00A5FF);
    EXPECT_TRUE(saved.readBool(s, QStringLiteral("Visible"), false));
    EXPECT_TRUE(saved.readBool(s, QStringLiteral("mnuPostPitCar"), false));

    // The colour is a global and would outlive the restart; clearing it proves that the value
    // checked later came from the file.
    PassAroundColor = 0;
    Restart();
    ro = Window();
    ASSERT_TRUE(ro);
    EXPECT_EQ(ro->Order.GapThreshold, 5000);
    EXPECT_EQ(ro->Order.DisplayPrecision, 4);
    EXPECT_EQ(PassAroundColor, 0x00A5FF);
    EXPECT_TRUE(ro->menus().checked("mnuPostPitCar"));
    EXPECT_FALSE(ro->menus().checked("mnuShadedRows"));
    EXPECT_TRUE(ro->menus().checked("mnuHighlightGap"));
    EXPECT_EQ(ro->sgdResults->font().pointSize(), 13);
    EXPECT_EQ(ro->height(), 380);
    EXPECT_TRUE(ro->isWindow());

    // "Dock to Results": a strip at the right of the top panel, with its splitter.
    ro->show();
    ro->menus().item(QStringLiteral("mnuDocktoResults"))->trigger();
    ASSERT_EQ(ro->parentWidget(), frmMain->pnlTop);
    EXPECT_FALSE(ro->isWindow());
    ASSERT_TRUE(ro->splRunningOrder);
    EXPECT_EQ(ro->splRunningOrder->parentWidget(), frmMain->pnlTop);
    EXPECT_EQ(ro->splRunningOrder->objectName(), QStringLiteral("splRunningOrder"));
    auto* box = qobject_cast<QBoxLayout*>(frmMain->pnlTop->layout());
    ASSERT_TRUE(box);
    // The layout runs from left to right, so the last place is the right edge, and the splitter
    // must sit directly before the window to resize it.
    EXPECT_EQ(box->indexOf(ro), box->count() - 1) << "at the right";
    EXPECT_EQ(box->indexOf(ro->splRunningOrder), box->count() - 2);
    frmMain->saveProgramSettings(nullptr);
    EXPECT_EQ(ProgramIni().readString(s, QStringLiteral("DockSite")), QStringLiteral("pnlTop"));
    // The window is now rebuilt from the saved section alone, and both its parent and the menu's
    // check mark have to come back.
    Restart();
    ro = Window();
    EXPECT_EQ(ro->parentWidget(), frmMain->pnlTop);
    EXPECT_TRUE(ro->menus().checked("mnuDocktoResults"));

    // "Dock to Main" takes the other place and unchecks "Dock to Results".
    ro->menus().item(QStringLiteral("mnuDocktoMain"))->trigger();
    EXPECT_FALSE(ro->menus().checked("mnuDocktoResults"));
    // The parent is the main window's central widget, while the site is saved under the name
    // "frmMain".
    EXPECT_EQ(ro->parentWidget(), frmMain->centralWidget());
    frmMain->saveProgramSettings(nullptr);
    EXPECT_EQ(ProgramIni().readString(s, QStringLiteral("DockSite")), QStringLiteral("frmMain"));
    Restart();
    ro = Window();
    EXPECT_EQ(ro->parentWidget(), frmMain->centralWidget());
    // The main window is not shown after this restart, so the pop-up cannot be visible either; not
    // being hidden is enough.
    EXPECT_TRUE(ro->isVisible() || !ro->isHidden());

    // Neither: floating again, the splitter hidden.
    ro->menus().item(QStringLiteral("mnuDocktoMain"))->trigger();
    EXPECT_TRUE(ro->isWindow());
    EXPECT_TRUE(ro->splRunningOrder->isHidden());
}

// Left and Top are the frame's corner: a window kept at (0,0) shows its title
// bar at the top of the screen, and a restart brings it back exactly where it was.
TEST_F(RunningOrderWindow, ComesBackExactlyWhereItWasWithItsTitleBarOnTheScreen)
{
    const QString s = QStringLiteral("frmRunningOrder");
    {
        // The block writes the settings before Start, as if an earlier run had left the window at
        // the corner.
        lv::IniFile ini = ProgramIni();
        ini.writeBool(s, QStringLiteral("Docked"), false);
        ini.writeBool(s, QStringLiteral("Visible"), true);
        ini.writeInteger(s, QStringLiteral("Left"), 0);
        ini.writeInteger(s, QStringLiteral("Top"), 0);
        ini.writeInteger(s, QStringLiteral("Width"), 400);
        ini.writeInteger(s, QStringLiteral("Height"), 300);
        ASSERT_TRUE(ini.updateFile());
    }
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro && ro->isWindow());
    ro->show();
    // The frame's size is not known until the platform has put the window on the screen, so
    // geometry is read only after this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ro));
    const QRect screen = ro->screen()->availableGeometry();
    EXPECT_GT(ro->geometry().top(), ro->frameGeometry().top()) << "the platform draws a frame";
    EXPECT_EQ(ro->frameGeometry().topLeft(), screen.topLeft()) << "the frame, title bar included, on the screen";

    ro->move(267, 393);
    // Read back and not taken from the arguments of move, in case the platform adjusts the
    // position. For a top-level window, pos() includes the frame.
    QPoint at = ro->pos();
    // Several rounds, because an error of one frame height in saving or restoring would shift the
    // window further with each start.
    for (int start = 0; start < 3; ++start) {
        frmMain->saveProgramSettings(nullptr);
        Restart();
        ro = Window();
        ro->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ro));
        EXPECT_EQ(ro->pos(), at) << "start " << start;
        EXPECT_EQ(ro->height(), 300);
    }
}

// "Reset Columns" gives each time column the width of the widest value it
// shows, in the grid's font, for every time format the grid has.
// "Reset Columns" gives every column room for its title and its widest value
// in every time format: three-digit places and laps, signed ten-minute gaps
// and lap times, a day's elapsed time.
TEST_F(RunningOrderWindow, ResetColumnsFitTheWidestValueOfEveryColumnAndFormat)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    ro->show();
    // ShowMinutes is a global, so the value found here is put back at the end of the test.
    const bool minutesBefore = ShowMinutes;
    OwnCar.CarNumber = QStringLiteral("7");
    // Triggered only when unchecked, since the command toggles and would otherwise hide the column
    // to be measured.
    if (!ro->menus().item(QStringLiteral("mnuGap2Us"))->isChecked())
        ro->menus().item(QStringLiteral("mnuGap2Us"))->trigger();
    // Both records get the same resolution, so the factor of 10 ticks per millisecond used below
    // holds for either.
    DisplaySessionInfo.TimeResolution = 10;
    LiveSessionInfo.TimeResolution = 10;
    struct Case {
        const char* title;
        const char* text;  // a text of its own, or
        double seconds;    // a time in the grid's format
    };
    // The times are the widest of their kind: 599.9999 s is the last value below ten minutes and
    // uses all four decimals, and the elapsed time is the last moment of a day.
    const Case cases[] = {
        {"#", "123", 0},      {"P", "123", 0},       {"Nr", "999", 0},       {"Lap", "999", 0},
        {"LSP", "999", 0},    {"LD", "-123", 0},     {"Gap", nullptr, 599.9999}, {"Gap", nullptr, -599.9999},
        {"LastLap", nullptr, 600}, {"Gap2Us", nullptr, -599.9999}, {"BehindUs", nullptr, -599.9999},
        {"Elapsed", nullptr, 23 * 3600 + 59 * 60 + 59.9999},
    };
    for (const bool minutes : {true, false}) {
        // With the loop outside, four formats are measured: minutes or plain seconds, each with
        // three or four decimals.
        for (const int precision : {3, 4}) {
            SCOPED_TRACE(std::string(minutes ? "minutes " : "seconds ") + std::to_string(precision));
            ShowMinutes = minutes;
            ro->Order.DisplayPrecision = precision;
            // Resets again after each change of format, since the widths have to be worked out for
            // the format now set.
            ro->menus().item(QStringLiteral("mnuResetColumns"))->trigger();
            const QFontMetrics fm(ro->sgdResults->font());
            for (const Case& k : cases) {
                QString text = QString::fromLatin1(k.text);
                if (!k.text) {
                    TCellText t;
                    // Seconds times 1000 times 10 gives ticks, so 600 s becomes 6000000; the
                    // grid's own routine then makes the text that is measured.
                    ro->Order.timeText(t, k.seconds * 1000.0 * 10);
                    text = t.view().toString();
                }
                const int c = ro->Order.Grid.col(QString::fromLatin1(k.title));
                ASSERT_GE(c, 0) << k.title;
                const int width = ro->sgdResults->colWidth(c);
                // The same cell margin is added here as in the width itself, so a text that just
                // fits gives equality and passes.
                EXPECT_LE(fm.horizontalAdvance(text) + RunningOrderCellRoom, width) << k.title << " " << text.toStdString();
                EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(k.title)) + RunningOrderCellRoom, width) << k.title;
                // Puts the widest text into the grid for the picture saved below, which shows the
                // last format of the loop.
                ro->sgdResults->setCells(c, 1, text);
            }
        }
    }
    ro->resize(ro->sgdResults->horizontalHeader()->length() + 20, 120);
    // For looking at by eye; the result of saving is not checked.
    ro->grab().save(QDir::tempPath() + QStringLiteral("/lapvane-runningorder-widths.png"));
    ShowMinutes = minutesBefore;
    OwnCar.CarNumber.clear();
}

// Takes each dock place from the file through a start and a save, so that a site's name has to be
// understood and written back unchanged.
TEST_F(RunningOrderWindow, DockPlacesRoundTripThroughARestart)
{
    const QString s = QStringLiteral("frmRunningOrder");
    for (const char* place : {"pgMain", "pgMaster", "pgPageControl", "frmMain", "pnlTop"}) {
        // Names the place in a failure message, since all five go through the same checks.
        SCOPED_TRACE(place);
        {
            lv::IniFile ini = ProgramIni();
            ini.writeBool(s, QStringLiteral("Docked"), true);
            ini.writeString(s, QStringLiteral("DockSite"), QString::fromLatin1(place));
            // Has to reach the disk before Start, which docks the window by what it reads.
            ASSERT_TRUE(ini.updateFile());
        }
        Start();
        TfrmRunningOrder* ro = Window();
        ASSERT_TRUE(ro);
        EXPECT_FALSE(ro->isWindow());
        EXPECT_EQ(lv::dockSiteName(ro), QString::fromLatin1(place));
        EXPECT_FALSE(ro->isHidden()) << "a docked window is shown at start";
        frmMain->saveProgramSettings(nullptr);
        lv::IniFile saved = ProgramIni();
        EXPECT_TRUE(saved.readBool(s, QStringLiteral("Docked"), false));
        EXPECT_EQ(saved.readString(s, QStringLiteral("DockSite")), QString::fromLatin1(place));
        // Clears everything away within the loop, so the next place starts from its file and not
        // from a window still docked.
        DestroyStartupWindows();
        CloseWindow();
    }
    // Floating again: "Docked" false, and neither strip place checked, keeps it floating.
    {
        lv::IniFile ini = ProgramIni();
        ini.writeBool(s, QStringLiteral("Docked"), false);
        ini.writeBool(s, QStringLiteral("mnuDocktoResults"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    Start();
    EXPECT_TRUE(Window()->isWindow());
}

// Compares a start with the argument "detach" and one without: the first leaves the pop-up without
// a parent, the second gives it the main window.
TEST_F(RunningOrderWindow, DetachMakesItATopLevelWindowOfItsOwn)
{
    Start({QStringLiteral("lapvane"), QStringLiteral("detach")});
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    EXPECT_TRUE(ro->isWindow());
    EXPECT_EQ(ro->parentWidget(), nullptr);
    ro->show();
    // Asked for after show, because the native window handle may not exist earlier. Without a
    // transient parent the window manager does not tie it to the main window.
    EXPECT_EQ(ro->windowHandle()->transientParent(), nullptr);
    // The main window may go first here: the detached pop-up is not its child, so it is still
    // there for DestroyStartupWindows to remove.
    CloseWindow();
    DestroyStartupWindows();
    Start();
    ASSERT_TRUE(Window());
    EXPECT_EQ(Window()->parentWidget(), frmMain.data());
}

// Sends one cell through each way out of the grid, with the dialogs replaced by functions that
// return file names in the test's folder.
TEST_F(RunningOrderWindow, PrintCarriesTheHeadingAndSaveCsvWritesTheGrid)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    LiveSessionInfo.EventName = QStringLiteral("Cup");
    LiveSessionInfo.TrackName = QStringLiteral("Raceway");
    // Column 7 is "Nr" in the default order. The text goes straight into the grid, so no race is
    // needed to have something to export.
    ro->sgdResults->setCells(7, 1, QStringLiteral("42"));
    const QString pdf = Folder + QStringLiteral("order.pdf");
    ro->Dialogs.Print = [pdf]() -> std::optional<QString> { return pdf; };
    ro->mnuPrintClick();
    ASSERT_TRUE(QFile::exists(pdf));
    // A size above 500 bytes rules out an empty or barely started file.
    EXPECT_GT(QFileInfo(pdf).size(), 500);
    EXPECT_TRUE(ro->PrintHeading().startsWith(QStringLiteral("Running Order Cup-Raceway (Printed at:")));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The tool is optional: without it the text inside the PDF is not examined, and the rest of
    // the test still runs.
    if (!pdftotext.isEmpty()) {
        QProcess p;
        // The "-" makes the tool write the text to standard output, where it is read below.
        p.start(pdftotext, {pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QLatin1String("Cup-Raceway (Printed at:"))) << text.toStdString();
    }

    QString filter;
    // Keeps the filter for a check after the call, while the title is checked during it. The
    // captured variables outlive the call, as the function needs.
    ro->Dialogs.SaveFile = [&](const QString& title, const QString& types, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Save CSV"));
        filter = types;
        return Folder + QStringLiteral("order.csv");
    };
    ro->mnuSaveCSVClick();
    EXPECT_EQ(filter, QStringLiteral("CSV|*.csv|All Files|*.*"));
    ro->Dialogs.SaveFile = [&](const QString& title, const QString& types, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Save Layout"));
        EXPECT_EQ(types, QStringLiteral("Configuration Files|*.ini|All Files|*.*"));
        return Folder + QStringLiteral("layout.ini");
    };
    ro->menus().item(QStringLiteral("mnuSaveLayout"))->trigger();
    // Layout entries are numbered by column from 0, so the default "Nr" is found under 7.
    EXPECT_EQ(lv::IniFile(Folder + QStringLiteral("layout.ini")).readString(QStringLiteral("sgdResults"),
                                                                           QStringLiteral("Col_7_Name")),
              QStringLiteral("Nr"));
    ro->menus().item(QStringLiteral("mnuCopyDatatoClipboard"))->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QLatin1String("Nr\t"))) << "tab-separated";
    QFile csv(Folder + QStringLiteral("order.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(bytes.contains("Nr")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("42"));
}

// Hides the middle one of three cars, so that the car behind it has to move up, and checks the
// answer "no" before the answer "yes".
TEST_F(RunningOrderWindow, DoubleClickHidesACarUntilUndo)
{
    Start();
    TfrmRunningOrder* ro = Window();
    ASSERT_TRUE(ro);
    for (const char* n : {"1", "2", "3"}) {
        TCompetitorInfo c;
        c.CarNumber = c.CarNo = QString::fromLatin1(n);
        c.Status = QStringLiteral("Active");
        c.Telemetry.LastLine = QStringLiteral("SF");
        LiveCompetitors.append(c);
    }
    // Assigned after the cars are added, so that the display side has all three.
    DisplayCompetitors = LiveCompetitors;
    for (int k : {6, 8}) {
        Scoreboards[k].setLength(0);
        // Element 0 is a filler, so the car with index 0 stands in place 1.
        Scoreboards[k].append({});
        for (int32_t i = 0; i < 3; ++i)
            Scoreboards[k].append({i, 0});
    }
    ro->show();
    ro->BuildOrder();
    const int nr = ro->Order.Grid.col(u"Nr");
    ASSERT_EQ(ro->sgdResults->cells(nr, 2), QStringLiteral("2"));
    QStringList asked;
    ro->Dialogs.Confirm = [&asked](const QString& text) {
        asked << text;
        // The question is added first, so the first call returns false and the second true:
        // refusal, then consent.
        return asked.size() > 1;
    };
    ro->sgdResultsDblClick(nr, 2);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Hide Car 2?")});
    EXPECT_TRUE(ro->Order.HiddenCars.isEmpty()) << "Abort";
    ro->sgdResultsDblClick(nr, 2);
    EXPECT_EQ(ro->Order.HiddenCars, QStringList{QStringLiteral("2")});
    // Index 1 is car 2. Its status is wrapped in brackets and not replaced, so the original word
    // is still there.
    EXPECT_EQ(LiveCompetitors[1].Status, QStringLiteral("(Active)"));
    ro->BuildOrder();
    // Car 3 has moved up to row 2; the helper removes any marker in front of its number.
    EXPECT_EQ(Car(ro->sgdResults->cells(nr, 2)), QStringLiteral("3"));
    ro->menus().item(QStringLiteral("mnuUndo"))->trigger();
    EXPECT_TRUE(ro->Order.HiddenCars.isEmpty());
}

} // namespace
