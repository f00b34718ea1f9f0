// The board as a window: its session panel, borders, classes, output
// commands, and a served race with its yellow and its chequered flag.

#include "scoreboard/BoardFixture.h"
#include "scoreboard/ScoreboardPanel.h"

#include "model/Registry.h"
#include "platform/ui/Docking.h"
#include "platform/ui/StringGrid.h"
#include "util/TimeFormat.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QHeaderView>
#include <QTest>

using namespace lv::feedsim;

// Feeds one session record through ScoreboardPanelTexts without any window. The record is reused
// from step to step, so each step keeps the values set before it, such as the clock at 500 s and
// the flag start at 450 s.
TEST(ScoreboardPanelTexts, FlagsTimesAndCaptionsBySession)
{
    TSessionInfo s;
    // An empty status: unflagged, and "U" written into the record.
    TSbPanelTexts t = ScoreboardPanelTexts(s, false);
    EXPECT_EQ(t.Flag, TSbFlag::Unflagged);
    // The function changes the record it is given, so a caller's session carries "U" afterwards.
    EXPECT_EQ(s.TrackStatus, QStringLiteral("U"));
    for (const char* status : {"K", "C"}) {
        s.TrackStatus = QString::fromLatin1(status);
        EXPECT_EQ(ScoreboardPanelTexts(s, false).Flag, TSbFlag::Checker) << status;
    }
    // Practice under green: the running flag adds to the green time.
    s.RunType = QStringLiteral("P");
    s.TrackStatus = QStringLiteral("G");
    s.GreenTime = 100;
    s.ElapsedSeconds = 500;
    s.FlagStartTime = 450;
    s.FinishAtLap = 30;
    t = ScoreboardPanelTexts(s, false);
    // The flag has been out for 500 - 450 = 50 s, which with the 100 s before makes 150 s, or
    // 2:30. The expected text is one second below that sum.
    EXPECT_EQ(t.GreenTime, QStringLiteral("2:29"));
    EXPECT_EQ(t.GreenCaption, QStringLiteral("Green Time"));
    // The session clock is shown exactly: 500 s is 8:20.
    EXPECT_EQ(t.SessionTime, QStringLiteral("8:20"));
    EXPECT_TRUE(t.TotalLapsShown);
    EXPECT_EQ(t.TotalLaps, QStringLiteral("30"));
    EXPECT_EQ(t.Flag, TSbFlag::Green);

    // A time to go of "0" leaves only the laps, and a lap count as large as 90000 leaves only the
    // time. With both limits real, the two are joined by a slash, laps first.
    const struct {
        const char* ttg;
        int laps;
        const char* caption;
        const char* value;
    } race[] = {{"0", 12, "Laps To Go", "12"},
                {"0:10:00", 90000, "Time To Go", "0:10:00"},
                {"0:10:00", 12, "Laps/Time To Go", "12/0:10:00"}};
    s.RunType = QStringLiteral("R");
    for (const auto& r : race) {
        s.TimeToGoText = QString::fromLatin1(r.ttg);
        s.LapsToGo = r.laps;
        t = ScoreboardPanelTexts(s, false);
        EXPECT_EQ(t.TimeToGoCaption, QString::fromLatin1(r.caption)) << r.ttg << " " << r.laps;
        EXPECT_EQ(t.TimeToGo, QString::fromLatin1(r.value)) << r.ttg << " " << r.laps;
        // FinishAtLap is still 30, so it is the race itself that hides the total laps.
        EXPECT_FALSE(t.TotalLapsShown);
    }
    // A race under yellow: laps and whole seconds.
    s.TrackStatus = QStringLiteral("Y");
    s.YellowLaps = 3;
    s.YellowTime = 60.4;
    t = ScoreboardPanelTexts(s, false);
    // The running flag adds 50 s to 60.4 s, which makes 110.4 s. As with the green time, the text
    // is one second below the whole seconds: 1:49, not 1:50.
    EXPECT_EQ(t.YellowTime, QStringLiteral("3/1:49"));
    EXPECT_EQ(t.YellowCaption, QStringLiteral("Yellow Laps/Time"));

    // Oval qualifying: no green or yellow.
    s.RunType = QStringLiteral("Q");
    t = ScoreboardPanelTexts(s, true);
    // Joining the four texts checks with one comparison that each of them is empty.
    EXPECT_EQ(t.GreenCaption + t.GreenTime + t.YellowCaption + t.YellowTime, QString());
}

// Tests of the real board window. Cars go into the live model and also into Scoreboards[0], the
// display order. That list needs a blank element 0, so a test that adds cars first empties it and
// appends the blank one.
class ScoreboardBoard : public BoardTest {
protected:
    static int32_t AddCar(const QString& number, int rank, const QString& className)
    {
        TCompetitorInfo c;
        c.CarNumber = number;
        c.Rank = rank;
        c.Status = QStringLiteral("Active");
        c.ClassName = className;
        // Rows are matched by number and transponder, so each car of a test gets its own value
        // through its rank.
        c.TransponderID = rank;
        const int32_t i = LiveCompetitors.append(c);
        Scoreboards[0].append({i, 0});
        return i;
    }
    static QStringList Numbers(TF7* b)
    {
        QStringList out;
        // Reads the board's table in sorted order instead of the grid cells, so hidden columns or
        // a shifted top row do not matter. The numbers are padded in the table, hence the
        // trimming.
        for (int k = 0; k < b->Table.rowCount(); ++k)
            out << b->Table.ordered(k).Values[size_t(sbf::idx("Nr"))].S.trimmed();
        return out;
    }
};

TEST_F(ScoreboardBoard, VerticalPanelIsTenPixelsWiderThanItsWidestPart)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    TScoreboardPanel* p = b->pnlSessionInfo;
    ASSERT_TRUE(p->isVisible());
    // The width follows the widest of the two logos and the yellow caption, measured in the font
    // the label really has, so the check holds whatever font is installed.
    const int widest = std::max({p->imgLogo1->width(), p->imgLogo2->width(),
                                 QFontMetrics(p->labYellowTime->font()).horizontalAdvance(p->labYellowTime->text())});
    EXPECT_EQ(p->width(), widest + 10);
    EXPECT_EQ(p->height(), b->height());
    // The grid starts where the panel ends, and moves to the left edge once the panel is hidden.
    EXPECT_EQ(b->sgdResults->x(), p->width());
    // The manual column set hides the panel.
    b->menus().item(QStringLiteral("mnuAutoDisplayMode"))->trigger();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(b->sgdResults->x(), 0);
}

TEST_F(ScoreboardBoard, ClassMenuHidesBelowTwoClassesAndFiltersTheBoard)
{
    TfrmMain* w = MakeProgram();
    w->show();
    Scoreboards[0].setLength(0);
    Scoreboards[0].append({});
    AddCar(QStringLiteral("1"), 1, QStringLiteral("GTP"));
    AddCar(QStringLiteral("2"), 2, QStringLiteral("GT-D Pro"));
    AddCar(QStringLiteral("3"), 3, QStringLiteral("LMP2"));
    // With true as second argument a class that is not known yet is registered. One class is not
    // enough for the menu; the two calls further down bring it to three.
    GetClassIndex(QStringLiteral("GTP"), true);
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    // Called directly, as opening the popup menu would do; this is what builds the class items and
    // decides whether the submenu shows.
    b->ppmMenuPopup();
    EXPECT_FALSE(b->menus().item(QStringLiteral("mnuClasses"))->isVisible());
    GetClassIndex(QStringLiteral("GT-D Pro"), true);
    GetClassIndex(QStringLiteral("LMP2"), true);
    ASSERT_GE(ClassLeaders.length(), 2);
    b->ppmMenuPopup();
    ASSERT_TRUE(b->menus().item(QStringLiteral("mnuClasses"))->isVisible());
    // The item name is made from the class name: in "GT-D Pro" the hyphen becomes an underscore
    // and the space is dropped, which gives mnuGT_DPro.
    QAction* gtd = b->menus().item(QStringLiteral("mnuGT_DPro"));
    QAction* lmp = b->menus().item(QStringLiteral("mnuLMP2"));
    QAction* gtp = b->menus().item(QStringLiteral("mnuGTP"));
    ASSERT_TRUE(gtd && lmp && gtp);
    EXPECT_TRUE(gtd->isChecked());
    // Reused at the next opening.
    b->ppmMenuPopup();
    // The same object has to come back. A second item made at each opening would lose the check
    // state and leave this pointer behind.
    EXPECT_EQ(b->menus().item(QStringLiteral("mnuGT_DPro")), gtd);

    // An unchecked class leaves the board.
    lmp->trigger();
    EXPECT_FALSE(lmp->isChecked());
    EXPECT_EQ(Numbers(b), QStringList({"1", "2"}));
    // "Exclude Other Classes": clicking a class leaves exactly that one.
    b->menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(true);
    lmp->trigger();
    // LMP2 was unchecked before this click, so here the click both brings it back and removes the
    // other two.
    EXPECT_TRUE(lmp->isChecked());
    EXPECT_FALSE(gtd->isChecked());
    EXPECT_FALSE(gtp->isChecked());
    EXPECT_EQ(Numbers(b), QStringList({"3"}));
}

TEST_F(ScoreboardBoard, CloseFullScreenAndBorders)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b && b->isWindow());
    b->mnuFullScreenClick();
    EXPECT_TRUE(b->menus().checked("mnuHideBorders"));
    EXPECT_TRUE(b->windowFlags() & Qt::FramelessWindowHint);
    // A double click on the board itself, near its lower right corner, brings the frame back. The
    // menu item stays checked, so its check mark alone does not tell whether the window has a
    // frame.
    QTest::mouseDClick(b, Qt::LeftButton, {}, QPoint(b->width() - 5, b->height() - 5));
    EXPECT_FALSE(b->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(b->menus().checked("mnuHideBorders"));

    // Docked, "Close" does nothing.
    ASSERT_TRUE(lv::dockForm(b, lv::DockSite::find(QStringLiteral("pgMaster"))));
    b->show();
    b->menus().item(QStringLiteral("mnuClose"))->trigger();
    EXPECT_FALSE(b->isHidden());
    // Floating makes the board a window of its own again, and from then on the same menu item
    // hides it.
    lv::floatForm(b);
    b->menus().item(QStringLiteral("mnuClose"))->trigger();
    EXPECT_TRUE(b->isHidden());
}

TEST_F(ScoreboardBoard, PrintSaveCsvAndCopy)
{
    TfrmMain* w = MakeProgram();
    w->show();
    Scoreboards[0].setLength(0);
    Scoreboards[0].append({});
    const int32_t a = AddCar(QStringLiteral("7"), 1, QString());
    // Rank 2 before and rank 1 now is a gain, which puts the star into the first cell. The copy
    // check further down looks for that text.
    LiveCompetitors[a].PreviousRank = 2;
    AddCar(QStringLiteral("9"), 2, QString());
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    // With the refresh item as its sender, FormShow refreshes the board at once, so the cells can
    // be read without waiting for a display update.
    b->FormShow(b->menus().item(QStringLiteral("mnuRefresh")));
    ASSERT_EQ(b->sgdResults->cells(0, 1), QStringLiteral("*1"));

    const QString pdf = Folder + QStringLiteral("board.pdf");
    // The dialogs are replaceable functions. Each one set here answers with a path in the test
    // folder, so no window opens and blocks the run.
    TF7::Dialogs().Print = [pdf] { return std::optional<QString>(pdf); };
    b->menus().item(QStringLiteral("mnuPrint"))->trigger();
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(b->PrintHeading().startsWith(QStringLiteral("F7 - Scoreboard ")));
    EXPECT_TRUE(b->PrintHeading().contains(QStringLiteral("(Printed at:")));

    const QString csv = Folder + QStringLiteral("board.csv");
    TF7::Dialogs().SaveFile = [csv](const QString& title, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Save CSV"));
        return std::optional<QString>(csv);
    };
    b->menus().item(QStringLiteral("mnuSaveCSV"))->trigger();
    const QString reference = Folder + QStringLiteral("reference.csv");
    // A second export straight from the grid serves as the reference. Comparing the bytes ties the
    // menu item to the shared export without repeating the file format here.
    ASSERT_TRUE(lv::SaveGridToCsv(b->sgdResults, reference));
    QFile f1(csv), f2(reference);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    EXPECT_EQ(f1.readAll(), f2.readAll());

    // Emptied first, so that text left from earlier cannot satisfy the checks.
    QGuiApplication::clipboard()->clear();
    b->activateWindow();
    // Keyboard focus only takes effect in an active window, so the key press has to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(b));
    b->sgdResults->setFocus();
    QTest::keyClick(b->sgdResults, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("*1"))) << copied.toStdString();
    EXPECT_EQ(copied, lv::GridClipboardText(b->sgdResults, false, QString()));
}

TEST_F(ScoreboardBoard, CtrlClickOnANumberSetsTheCarColoursAndShiftClickSelectsIt)
{
    TfrmMain* w = MakeProgram();
    w->show();
    Scoreboards[0].setLength(0);
    Scoreboards[0].append({});
    const int32_t car = AddCar(QStringLiteral("7"), 1, QString());
    AddCar(QStringLiteral("9"), 2, QString());
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    b->FormShow(b->menus().item(QStringLiteral("mnuRefresh")));
    // The clicks below use fixed columns: 1 has to be the number column and 0 some other one.
    ASSERT_EQ(b->NrColumn, 1);
    ASSERT_EQ(b->sgdResults->cells(1, 1).trimmed(), QStringLiteral("7"));
    QStringList captions;
    TF7::Dialogs().ChooseColor = [&captions](const QString& caption, TColor) {
        captions << caption;
        // The caption is recorded before the answer is chosen, so size 1 means the first question.
        // The car colour becomes 0x0000FF and the outline 0xFFFFFF.
        return std::optional<TColor>(captions.size() == 1 ? TColor(0x0000FF) : TColor(0xFFFFFF));
    };
    const auto click = [b](int col, int row, Qt::KeyboardModifiers keys, Qt::MouseButton button = Qt::LeftButton) {
        // Grid row 1 is the first car, but row 0 of the model, because the titles are not part of
        // the model's rows. visualRect gives viewport coordinates, so the click goes to the
        // viewport as well.
        const QRect r = b->sgdResults->visualRect(b->sgdResults->model()->index(row - 1, col));
        QTest::mouseClick(b->sgdResults->viewport(), button, keys, r.center());
    };
    // Outside the "Nr" column, or with the right button: nothing.
    click(0, 1, Qt::ControlModifier);
    click(1, 1, Qt::ShiftModifier, Qt::RightButton);
    // The colour dialog was never asked and the car is not selected, so both the column and the
    // button are checked before a modifier key counts.
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_FALSE(LiveCompetitors[car].Selected);

    click(1, 1, Qt::ControlModifier);
    // One click asks two questions, and their order decides which answer lands in CarColor and
    // which in PenColor.
    EXPECT_EQ(captions, QStringList({"Change Car Color", "Change Outline Color"}));
    EXPECT_EQ(LiveCompetitors[car].CarColor, 0x0000FF);
    EXPECT_EQ(LiveCompetitors[car].PenColor, 0xFFFFFF);
    EXPECT_EQ(b->windowTitle(), QStringLiteral("F7 - _Scoreboard"));
    click(1, 1, Qt::ShiftModifier);
    EXPECT_TRUE(LiveCompetitors[car].Selected);
    // The clicked cell is remembered in grid coordinates, with the title row as row 0.
    EXPECT_EQ(b->ClickCol, 1);
    EXPECT_EQ(b->ClickRow, 1);
}

TEST_F(ScoreboardBoard, TopRowFontsAndLogos)
{
    TfrmMain* w = MakeProgram();
    w->show();
    TF7* b = OpenBoard(w);
    ASSERT_TRUE(b);
    TF7::Dialogs().InputText = [](const QString& title, const QString& prompt, const QString& text) {
        EXPECT_EQ(title, QStringLiteral("Top Row"));
        EXPECT_EQ(prompt, QStringLiteral("Top Row"));
        // The dialog is offered the current top row, which is 0 on a new board.
        EXPECT_EQ(text, QStringLiteral("0"));
        return std::optional<QString>(QStringLiteral("5"));
    };
    b->menus().item(QStringLiteral("mnuTopRow"))->trigger();
    EXPECT_EQ(b->TopRow, 5);
    EXPECT_EQ(b->menus().item(QStringLiteral("mnuTopRow"))->text(), QStringLiteral("Top Row [5]"));
    TF7::Dialogs().InputText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(QStringLiteral("x")); };
    b->menus().item(QStringLiteral("mnuTopRow"))->trigger();
    // A text that is not a number leaves the previous top row in place.
    EXPECT_EQ(b->TopRow, 5);

    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(24);
    TF7::Dialogs().ChooseFont = [big](const QFont&) { return std::optional<QFont>(big); };
    // Set before the font is chosen, because the row height is worked out at that moment: the
    // height of an "X" in the new font, plus the row space of 4, plus 2.
    b->RowSpace = 4;
    b->menus().item(QStringLiteral("mnuSetFont"))->trigger();
    EXPECT_EQ(b->sgdResults->font().pointSize(), 24);
    EXPECT_EQ(b->sgdResults->verticalHeader()->defaultSectionSize(),
              QFontMetrics(b->sgdResults->font()).boundingRect(QStringLiteral("X")).height() + 4 + 2);
    b->menus().item(QStringLiteral("mnuSessionFont"))->trigger();
    EXPECT_EQ(b->pnlSessionInfo->valSession->font().pointSize(), 24);
    // The chosen font is not bold, so the weight comes from the label itself: the session name is
    // bold and the time to go is not, though one font was picked for the panel.
    EXPECT_TRUE(b->pnlSessionInfo->valSession->font().bold());
    EXPECT_FALSE(b->pnlSessionInfo->valTimeToGo->font().bold());

    // A logo chosen with a double click is stored under its key of section "F7".
    QPixmap logo(20, 10);
    logo.fill(Qt::red);
    const QString file = Folder + QStringLiteral("logo.png");
    ASSERT_TRUE(logo.save(file));
    TF7::Dialogs().OpenFile = [file](const QString&, const QString&, const QString&) { return std::optional<QString>(file); };
    QTest::mouseDClick(b->pnlSessionInfo->imgLogo2, Qt::LeftButton);
    EXPECT_EQ(ProgramIni().readString(QStringLiteral("F7"), QStringLiteral("Logo2")), file);
    // The label takes the size of the picture, here 20 by 10, and that size counts towards the
    // panel's width.
    EXPECT_EQ(b->pnlSessionInfo->imgLogo2->size(), QSize(20, 10));
}

TEST_F(ScoreboardBoard, StartupBoardDocksWhereSectionF7Says)
{
    {
        // The inner block ends the use of the settings file before the program starts. updateFile
        // has to succeed first, since the startup board reads its place and its menu states from
        // there.
        lv::IniFile ini = ProgramIni();
        ini.writeBool(QStringLiteral("F7"), QStringLiteral("Docked"), true);
        ini.writeString(QStringLiteral("F7"), QStringLiteral("DockSite"), QStringLiteral("pgMain"));
        ini.writeBool(QStringLiteral("F7"), QStringLiteral("mnuShadeRows"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = MakeProgram();
    w->show();
    auto* f7 = qobject_cast<TF7*>(StartupWindow("F7"));
    ASSERT_TRUE(f7);
    EXPECT_FALSE(f7->isWindow());
    EXPECT_EQ(lv::dockSiteName(f7), QStringLiteral("pgMain"));
    // The value was stored under the menu item's own name, which is how the item finds its state
    // again.
    EXPECT_FALSE(f7->menus().checked("mnuShadeRows"));
}

// Tests with a generated race sent by a local feed server. A test picks the options, starts the
// program with an open board, waits until the race is decoded, and then triggers one display
// update before it looks at the panel.
class ScoreboardRace : public ScoreboardBoard {
protected:
    GeneratorOptions Options()
    {
        GeneratorOptions options;
        options.cars = 6;
        options.laps = 12;
        options.sections = 3;
        options.weather = false;
        options.yellowAtFraction = 0.4;
        options.yellowLaps = 1;
        // A fixed seed makes the race the same on each run, and lets a second generator with these
        // options tell in advance what the served one will do.
        options.seed = 23;
        return options;
    }
    // Serves the race, starts the program and opens a board through F7's menu item
    // before the first car is shown.
    TF7* StartWithBoard(const GeneratorOptions& options)
    {
        // The server has to be serving before the program starts, and the arrival watcher is in
        // place before the main window is shown.
        ServeRace(Server, options);
        Main = MakeProgram({QStringLiteral("lapvane")});
        Arrival = std::make_unique<FeedArrival>(Main);
        Main->show();
        return OpenBoard(Main);
    }
    // The whole race received and decoded.
    void WaitForTheWholeRace()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The tests
        // therefore check the track status themselves right after the call.
        ASSERT_TRUE(WaitFor([&] { return Arrival->Decoded(Server); })) << Arrival->Progress(Server);
    }
    // Members are destroyed in reverse order, so the arrival watcher goes before the server it was
    // asked about.
    FeedServer Server;
    TfrmMain* Main = nullptr;
    std::unique_ptr<FeedArrival> Arrival;
};

TEST_F(ScoreboardRace, PanelShowsTheYellowWhileItIsOut)
{
    GeneratorOptions options = Options();
    // A dry run of the same race, used only to learn when the yellow comes out.
    RaceGenerator probe(options);
    probe.generateAll();
    const FlagPeriodTruth* yellow = nullptr;
    for (const FlagPeriodTruth& f : probe.truth().flags) {
        if (f.flag == 'Y')
            yellow = &f;
    }
    ASSERT_TRUE(yellow);
    // The stream ends while the yellow is out.
    options.stopAfterSec = double(yellow->startElapsed + 20 * probe.ticksPerSecond()) / double(probe.ticksPerSecond());
    TF7* b = StartWithBoard(options);
    ASSERT_TRUE(b);
    TfrmMain* w = Main;
    WaitForTheWholeRace();
    ASSERT_TRUE(LiveSessionInfo.TrackStatus.startsWith(QLatin1Char('Y'))) << LiveSessionInfo.TrackStatus.toStdString();
    // The panel shows the display copy of the session, so the last live values have to be passed
    // on before the two are compared.
    w->triggerUpdateDisplays();
    TScoreboardPanel* p = b->pnlSessionInfo;
    EXPECT_EQ(p->ShownFlagKind, TSbFlag::Yellow);
    EXPECT_EQ(p->valSession->text(), DisplaySessionInfo.RunName);
    EXPECT_FALSE(p->valSession->text().isEmpty());
    // Only the lap part in front of the slash is compared; the time behind it is left open.
    EXPECT_TRUE(p->valYellowTime->text().startsWith(QString::number(DisplaySessionInfo.YellowLaps) + QLatin1Char('/')));
    EXPECT_EQ(p->valSessionTime->text(), FormatTimeValue(true, 0, DisplaySessionInfo.ElapsedSeconds));
}

TEST_F(ScoreboardRace, PanelShowsTheChequeredFlagAfterTheFinish)
{
    GeneratorOptions options = Options();
    options.yellowFlag = false;
    TF7* b = StartWithBoard(options);
    ASSERT_TRUE(b);
    TfrmMain* w = Main;
    WaitForTheWholeRace();
    // Without a yellow the race runs to its end, where the status is "K", one of the two letters
    // that give the chequered flag.
    ASSERT_TRUE(LiveSessionInfo.TrackStatus.startsWith(QLatin1Char('K'))) << LiveSessionInfo.TrackStatus.toStdString();
    w->triggerUpdateDisplays();
    TScoreboardPanel* p = b->pnlSessionInfo;
    EXPECT_EQ(p->ShownFlagKind, TSbFlag::Checker);
    EXPECT_EQ(p->valSession->text(), DisplaySessionInfo.RunName);
    EXPECT_EQ(p->valTimeToGo->text(), ScoreboardPanelTexts(DisplaySessionInfo, false).TimeToGo);
    // Two empty texts would also be equal, so the comparison above needs this check beside it.
    EXPECT_FALSE(p->valTimeToGo->text().isEmpty());
}

// A board opened before the cars are there sizes its columns again for what
// the first rows show: no car number or name cut to "…" at its title's width.
TEST_F(ScoreboardRace, ABoardOpenedBeforeTheCarsShowsEveryNumberWhole)
{
    GeneratorOptions options = Options();
    options.cars = 30;
    options.yellowFlag = false;
    TF7* b = StartWithBoard(options);
    ASSERT_TRUE(b);
    TfrmMain* w = Main;
    lv::floatForm(b);
    b->show();
    WaitForTheWholeRace();
    lv::StringGrid* g = b->sgdResults;
    w->triggerUpdateDisplays();
    // Thirty cars and the title row need at least 31 rows. The number in row 30 shows that the
    // last car has arrived, so the loop does not measure a half-filled grid.
    ASSERT_TRUE(g->rowCount() > 30 && !g->cells(1, 30).isEmpty()) << g->rowCount();
    const QFontMetrics fm(g->font());
    int checked = 0;
    for (int c = 0; c < g->colCount(); ++c) {
        const QString code = g->cells(c, 0);
        for (int r = 0; r < g->rowCount(); ++r) {
            const QString text = g->cells(c, r);
            if (text.isEmpty())
                continue;
            // Each text needs its own width plus 10 pixels. Row 0 is included, so the titles have
            // to fit too.
            EXPECT_LE(fm.horizontalAdvance(text) + 10, g->colWidth(c))
                << code.toStdString() << " row " << r << " \"" << text.toStdString() << "\" font "
                << g->font().toString().toStdString();
            ++checked;
        }
    }
    // Empty cells are skipped, so this makes sure that enough was measured: more than 150 cells,
    // or five for each car on average.
    EXPECT_GT(checked, 30 * 5);
}
