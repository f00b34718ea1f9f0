// The results grid's rows and columns: the class filter, cars that keep an
// empty row, the qualifying-lap order, the pit-lane text, team cars by
// Shift-click, and editing, inserting and deleting columns.

#include "MainFixture.h"
#include "RepaintProbe.h"

#include "main/ResultsGridView.h"
#include "model/Orders.h"
#include "model/Registry.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

namespace {

class Results : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        W = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        W->show();
        M = W->sgdSessionResults->gridModel();
        Tester = std::make_unique<QAbstractItemModelTester>(M, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        Tester.reset();
        MainTest::TearDown();
    }

    // A car at its place of the running order.
    void AddCar(const char* number, const char* className, const char* status)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.ClassName = QString::fromLatin1(className);
        c.Status = QString::fromLatin1(status);
        c.Rank = Scoreboards[0].length() > 0 ? Scoreboards[0].length() : 1;
        if (Scoreboards[0].length() == 0)
            Scoreboards[0].setLength(1);
        Scoreboards[0].append({i, 0});
    }
    void AddClass(const char* name)
    {
        TClassLeader l;
        l.ClassName = QString::fromLatin1(name);
        ClassLeaders.append(l);
    }
    QStringList Numbers()
    {
        QStringList out;
        const int nr = M->indexOfTitle(u"Nr");
        for (int r = 1; r < M->gridRowCount(); ++r)
            out << M->cell(nr, r);
        return out;
    }
    // The class item as the user finds it: the pop-up menu fills its Classes list when it opens.
    QAction* ClassItem(const QString& name)
    {
        W->FillClassesSubMenu(W->ppmResults);
        for (QAction* a : W->menus().item(QStringLiteral("mnuClasses"))->menu()->actions()) {
            if (a->property("classItem").toBool() && a->text() == name)
                return a;
        }
        return nullptr;
    }

    TfrmMain* W = nullptr;
    TResultsGridModel* M = nullptr;
    std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(Results, ClassFilterAndEmptyRows)
{
    AddClass("GT");
    AddClass("P");
    AddCar("1", "GT", "Active");
    AddCar("2", "P", "Active");
    AddCar("3", "GT", "In Pit");
    AddCar("P7", "GT", "Active");
    AddCar("5", "GT", "Active");
    W->UpdateDisplays();
    EXPECT_EQ(Numbers(), (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString(),
                                       QStringLiteral("5")}));
    EXPECT_EQ(M->gridRowCount(), 6);

    QAction* p = ClassItem(QStringLiteral("P"));
    ASSERT_NE(p, nullptr);
    p->setChecked(false);
    W->UpdateDisplays();
    // Car 2 is gone and the others move up; it still counts as a car on track.
    EXPECT_EQ(Numbers(), (QStringList {QStringLiteral("1"), QStringLiteral("3"), QString(), QStringLiteral("5")}));
    EXPECT_TRUE(W->txtCarsInPit->text().endsWith(QStringLiteral("[4 cars on track]"))) << W->txtCarsInPit->text().toStdString();

    // Unchecking the last class shows them all again.
    ClassItem(QStringLiteral("GT"))->trigger();
    EXPECT_TRUE(ClassItem(QStringLiteral("GT"))->isChecked());
    EXPECT_TRUE(ClassItem(QStringLiteral("P"))->isChecked());
}

TEST_F(Results, PitLaneTextAndQualifyingLapOrder)
{
    AddCar("1", "", "Active");
    AddCar("12", "", "In Pit");
    AddCar("A5", "", "In Pit");
    AddCar("12345", "", "In Pit");
    Scoreboards[7].setLength(1);
    for (int32_t i = 1; i < 4; ++i)
        Scoreboards[7].append({i, 0});
    W->UpdateDisplays();
    EXPECT_EQ(W->txtCarsInPit->text(), QStringLiteral("IN PIT: 12 [1 cars on track]"));

    Scoreboards[7].setLength(1);
    W->UpdateDisplays();
    EXPECT_EQ(W->txtCarsInPit->text(), QStringLiteral("IN PIT:  [1 cars on track]"));

    // "Sort by QRank+": the car whose third qualifying lap ranks 5th shows in row 5.
    W->QRankLap = 2;
    W->menus().setChecked(QStringLiteral("mnuSortByQRankPlus"), true);
    TCompetitorInfo& c = LiveCompetitors[FindOrAddCompetitor(QStringLiteral("12"), -1, false)];
    c.QualifyingLaps.setLength(3);
    c.QualifyingLaps[2].Rank = 5;
    for (int r = 1; r < M->gridRowCount(); ++r)
        M->clearRow(r);
    W->UpdateDisplays();
    EXPECT_EQ(M->cell(M->indexOfTitle(u"Nr"), 5), QStringLiteral("12"));
    EXPECT_EQ(M->cell(M->indexOfTitle(u"Nr"), 1), QString());
    // A rank beyond the field makes no row.
    c.QualifyingLaps[2].Rank = 2000000000;
    W->UpdateDisplays();
    EXPECT_LE(M->gridRowCount(), 6);

    W->QRankLap = -1;
    W->UpdateDisplays();
    EXPECT_FALSE(W->menus().checked(QStringLiteral("mnuSortByQRankPlus")));
}

TEST_F(Results, ShiftClickKeepsTheTeamCars)
{
    AddCar("7", "", "Active");
    AddCar("12", "", "Active");
    AddCar("3", "", "Active");
    W->UpdateDisplays();
    TeamCars = QStringLiteral("7");
    W->setPopUpSource(3, 2, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(TeamCars, QStringLiteral("12,7"));
    W->setPopUpSource(3, 3, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(TeamCars, QStringLiteral("12,7,3"));
    W->setPopUpSource(3, 1, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(TeamCars, QStringLiteral("12,3"));
    EXPECT_EQ(OwnCarIndex, FindOrAddCompetitor(QStringLiteral("12"), -1, false));
    W->setPopUpSource(3, 1, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(TeamCars.isEmpty());
}

TEST_F(Results, ColumnsAreEditedInsertedAndDeleted)
{
    AddCar("7", "", "Active");
    W->UpdateDisplays();
    const int before = M->colCount();
    W->PopupCol = 1;
    W->InsertColumn();
    ASSERT_EQ(M->colCount(), before + 1);
    EXPECT_TRUE(M->title(1).isEmpty());
    EXPECT_EQ(W->NrColumn, 3);
    ASSERT_TRUE(W->cbxFieldList->isVisible());
    EXPECT_EQ(W->cbxFieldList->count(), 89); // every key the editor offers has a writer
    W->cbxFieldList->setEditText(QStringLiteral("laps"));
    W->changeResultsField();
    EXPECT_EQ(M->title(1), QStringLiteral("Laps"));
    EXPECT_EQ(M->cell(1, 1), QStringLiteral("0"));

    // A title that is no key stays empty; an emptied title deletes the column.
    W->EditColumn();
    W->cbxFieldList->setEditText(QStringLiteral("NoSuchKey"));
    W->changeResultsField();
    EXPECT_EQ(M->title(1), QStringLiteral("NoSuchKey"));
    W->UpdateDisplays();
    EXPECT_TRUE(M->cell(1, 1).isEmpty());
    W->EditColumn();
    W->cbxFieldList->setEditText(QString());
    W->changeResultsField();
    EXPECT_EQ(M->colCount(), before);
    EXPECT_EQ(W->NrColumn, 2);

    W->PopupCol = 0;
    W->DeleteColumn();
    EXPECT_EQ(M->colCount(), before - 1);
    EXPECT_EQ(W->NrColumn, 1);
    // Inserting with no column under the mouse appends one.
    W->PopupCol = -1;
    W->InsertColumn();
    EXPECT_EQ(W->PopupCol, before - 1);
    EXPECT_EQ(M->colCount(), before);
    W->cbxFieldList->setEditText(QStringLiteral("Tire"));
    W->changeResultsField();
    EXPECT_EQ(M->title(before - 1), QStringLiteral("Tire"));

    // The editor's list is sorted with "Sort Column Titles" and lacks three keys for Load Settings.
    W->menus().setChecked(QStringLiteral("mnuSortColumnTitles"), true);
    W->PopupCol = 0;
    W->EditColumn(W->menus().item(QStringLiteral("mnuLoadSettings")));
    EXPECT_EQ(W->cbxFieldList->count(), 87);
    EXPECT_EQ(W->cbxFieldList->itemText(0), QStringLiteral("2ndFTime"));
    W->cbxFieldList->hide();
}

TEST_F(Results, DoubleClickOnStatusEditsIt)
{
    AddCar("7", "", "Active");
    AddCar("8", "", "Stopped");
    W->UpdateDisplays();
    const int status = M->indexOfTitle(u"Status");
    W->PopupCol = status;
    W->PopupRow = 1;
    W->LaunchTimeCardFromResults();
    EXPECT_EQ(LiveCompetitors[0].Status, QStringLiteral("(Active)"));
    QString asked;
    W->Dialogs.InputText = [&](const QString& title, const QString& prompt, const QString&) -> std::optional<QString> {
        asked = title + QLatin1Char('|') + prompt;
        return QStringLiteral("DNF");
    };
    W->PopupRow = 2;
    W->LaunchTimeCardFromResults();
    EXPECT_EQ(asked, QStringLiteral("Change Car #8 Status|Change Car Satus (Stopped)"));
    EXPECT_EQ(LiveCompetitors[1].Status, QStringLiteral("DNF"));
}

TEST_F(Results, SwappedCarsTakeTheirColoursInEveryCell)
{
    TeamCars = QStringLiteral("2");
    for (const char* n : {"1", "2", "3"})
        AddCar(n, "", "Active");
    for (TCompetitorInfo& c : LiveCompetitors)
        c.Laps = 10; // the same text in both rows, so only the colour tells the cars apart
    W->resize(900, 500);
    W->UpdateDisplays();
    QWidget* screen = W->sgdSessionResults->viewport();
    RepaintProbe probe(screen);

    // Car 2, the team car, passes car 1.
    std::swap(Scoreboards[0][1], Scoreboards[0][2]);
    std::swap(LiveCompetitors[0].Rank, LiveCompetitors[1].Rank);
    W->UpdateDisplays();
    EXPECT_EQ(Numbers().mid(0, 3), (QStringList {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3")}));
    const QImage shown = probe.shown();
    EXPECT_NE(probe.full(), probe.before());
    EXPECT_TRUE(shown == probe.full()) << "a cell of a swapped row kept the look of the car that left it";
}

// Setting the team cars (Options > Set Team Car) and Find Car colour the rows
// of the cars whose place in the list changed in every cell at once, also in
// the cells whose text stays the same: what the screen shows is what a full
// paint gives, and the CK, P, Nr and Name cells show the team colours.
TEST_F(Results, TeamCarChangesRepaintTheirRowsWhole)
{
    TeamCars.clear();
    W->setTeamCar(nullptr);
    TeamCarColor = 0x00A5FF;
    HighlightColor = 0xFFFF00;
    for (const char* n : {"1", "2", "3", "4"})
        AddCar(n, "", "Active");
    W->resize(900, 500);
    W->UpdateDisplays();
    QString answer;
    W->Dialogs.InputText = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return answer;
    };
    const auto background = [&](const QImage& shown, const char16_t* title, int row) {
        const QRect r = W->sgdSessionResults->visualRect(M->index(row - 1, M->indexOfTitle(title)));
        return QColor(shown.pixel(r.left() + 2, r.top() + 2)).name().toStdString();
    };
    const auto rowOf = [&](const QString& number) { return int(Numbers().indexOf(number)) + 1; };
    const std::string team = QColor::fromRgb(Color32(TeamCarColor)).name().toStdString();
    const std::string highlight = QColor::fromRgb(Color32(HighlightColor)).name().toStdString();

    struct Step {
        const char* Item;
        const char* Answer;
        const char* First;
        const char* Other;
        const char* Left; // a car that is no team car any more
    };
    const Step steps[] = {
        {"mnuSetTeamCar", "2 3", "2", "3", nullptr},
        {"mnuFindCar", "3", "3", "2", nullptr},
        {"mnuFindCar", "x3", "2", nullptr, "3"},
        {"mnuFindCar", "X", nullptr, nullptr, "2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.Item) + " " + step.Answer);
        RepaintProbe probe(W->sgdSessionResults->viewport());
        answer = QString::fromLatin1(step.Answer);
        W->menus().item(QString::fromLatin1(step.Item))->trigger();
        W->UpdateDisplays();
        const QImage shown = probe.shown();
        EXPECT_TRUE(shown == probe.full()) << "a cell of a team row kept its old colour";
        for (const char16_t* title : {u"CK", u"P", u"Nr", u"Name"}) {
            SCOPED_TRACE(QString::fromUtf16(title).toStdString());
            if (step.First)
                EXPECT_EQ(background(shown, title, rowOf(QString::fromLatin1(step.First))), team);
            if (step.Other)
                EXPECT_EQ(background(shown, title, rowOf(QString::fromLatin1(step.Other))), highlight);
            if (step.Left) {
                const std::string left = background(shown, title, rowOf(QString::fromLatin1(step.Left)));
                EXPECT_NE(left, team);
                EXPECT_NE(left, highlight);
            }
        }
    }
}

// At the session's start the gap columns get the width of the widest gap text
// in every format the session can have (minutes or seconds, 3 or 4 decimals).
TEST_F(Results, GapColumnsFitTheWidestGapOfEveryFormat)
{
    const bool minutesBefore = ShowMinutes;
    LiveSessionInfo.RunType = QStringLiteral("R");
    for (const bool minutes : {true, false}) {
        for (const int resolution : {1, 10}) {
            SCOPED_TRACE(std::string(minutes ? "minutes " : "seconds ") + std::to_string(resolution));
            ShowMinutes = minutes;
            LiveSessionInfo.TimeResolution = resolution;
            LiveSessionInfo.NullTime = resolution == 10 ? 4 : 3;
            W->SetResultTitles(qApp);
            const QFontMetrics fm(W->sgdSessionResults->font());
            for (const char16_t* title : {u"Gap", u"Diff"}) {
                const int c = M->indexOfTitle(title);
                ASSERT_GE(c, 0);
                for (const double seconds : {0.0885, 65.1949, 145.781, 590.5}) {
                    const QString text = FormatGapText(int64_t(seconds * 1000 * resolution), LiveSessionInfo);
                    // The painter keeps 5 pixels at the right and 1 at the left of a cell.
                    EXPECT_LE(fm.horizontalAdvance(text) + 6, W->sgdSessionResults->colWidth(c))
                        << QString::fromUtf16(title).toStdString() << " " << text.toStdString();
                }
            }
        }
    }
    ShowMinutes = minutesBefore;
}

// The announcement list stays readable in both themes: highlighted by a new
// line and back to the window colour, its text contrasts with its background.
TEST_F(Results, AnnouncementsReadableInBothThemes)
{
    const auto contrast = [](const QWidget* list) {
        const QColor text = list->palette().color(QPalette::Text);
        const QColor base = list->palette().color(QPalette::Base);
        return std::abs(qGray(text.rgb()) - qGray(base.rgb()));
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (W->menus().checked(QStringLiteral("mnuDarkTheme")) != dark)
            W->menus().item(QStringLiteral("mnuDarkTheme"))->trigger();
        TDisplayChanges news;
        news.addAnnouncement(QStringLiteral("PITS ARE OPEN"));
        W->NoteChanges(news);
        W->UpdateDisplays();
        EXPECT_GT(contrast(W->lstAnnouncements), 100);
        W->LastAnnouncementTime -= 3.0 / 86400.0; // the highlight's two seconds are over
        W->UpdateDisplays();
        EXPECT_GT(contrast(W->lstAnnouncements), 100);
    }
}

} // namespace
