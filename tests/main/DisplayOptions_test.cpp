// Display options and the announcements list: the list's pop-up menu, its
// highlight that ends two seconds after the last line, Clear, font and
// highlight colour; the dark theme switch; the options that ask.

#include "MainFixture.h"

#include "feedsim/RaceGenerator.h"
#include "shell/PopupLinks.h"
#include "model/Registry.h"
#include "platform/ui/Docking.h"
#include "util/Colors.h"
#include "util/DateTime.h"

#include <QAction>
#include <QSet>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QDir>
#include <QSplitter>

#include <functional>
#include <vector>

namespace {

class Announcements : public MainTest {
protected:
    TfrmMain* Shown()
    {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        w->show();
        return w;
    }
    static QColor ListColor(TfrmMain* w) { return w->lstAnnouncements->palette().color(QPalette::Base); }
    static QColor Rgb(TColor c) { return QColor::fromRgb(Color32(c)); }
    // The status refresh, as if `seconds` had passed since the last line.
    static void RefreshAfter(TfrmMain* w, double seconds)
    {
        w->LastAnnouncementTime = DateTimeNow() - seconds / 86400.0;
        w->UpdateSessionStatus();
    }
};

TEST_F(Announcements, PopupMenuInItsOrder)
{
    TfrmMain* w = Shown();
    ASSERT_NE(w->mnuAnnouncementPopup, nullptr);
    QStringList captions;
    for (QAction* a : w->mnuAnnouncementPopup->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList {QStringLiteral("Save Announcements"), QStringLiteral("Monitor Steering"),
                                      QStringLiteral("Clear")}));
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuMonitorSteering"))->isCheckable());
    EXPECT_TRUE(w->menus().item(QStringLiteral("mnuMonitorSteering"))->isVisible());
    EXPECT_EQ(w->lstAnnouncements->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(Announcements, HighlightEndsTwoSecondsAfterTheLastLine)
{
    TfrmMain* w = Shown();
    const QColor highlight = Rgb(w->AnnouncementColor);
    w->AddAnnouncement(QStringLiteral("one"));
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 1.5);
    w->AddAnnouncement(QStringLiteral("two"));
    EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("two"));
    RefreshAfter(w, 1.5);
    EXPECT_EQ(ListColor(w), highlight) << "within 2 s of the second line";
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));

    // Clear empties the list; the colour goes with the time.
    w->AddAnnouncement(QStringLiteral("three"));
    w->menus().item(QStringLiteral("mnuClearAnnouncements"))->trigger();
    EXPECT_EQ(w->lstAnnouncements->count(), 0);
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));

    // A highlight colour changed meanwhile: the list keeps the old one, which still ends on time.
    w->AddAnnouncement(QStringLiteral("four"));
    w->Dialogs.ChooseColor = [](const QString&, TColor) -> std::optional<TColor> { return TColor(0x00FF00); };
    w->SetAnnouncementHightlightColor();
    EXPECT_EQ(w->AnnouncementColor, TColor(0x00FF00));
    EXPECT_EQ(ListColor(w), highlight);
    RefreshAfter(w, 2.1);
    EXPECT_EQ(ListColor(w), Rgb(w->WindowColor));
    w->AddAnnouncement(QStringLiteral("five"));
    EXPECT_EQ(ListColor(w), Rgb(0x00FF00));
}

TEST_F(Announcements, FontChangeKeepsEveryLineAndQuietLinesStayPlain)
{
    TfrmMain* w = Shown();
    w->mnuClearAnnouncementsClick(); // the start-up template's lines
    w->InsertAnnouncement(QStringLiteral("quiet"));
    EXPECT_NE(ListColor(w), Rgb(w->AnnouncementColor));
    w->AddAnnouncement(QStringLiteral("loud"));
    QFont chosen(QStringLiteral("Courier New"), 17);
    w->Dialogs.ChooseFont = [&](const QFont&) -> std::optional<QFont> { return chosen; };
    w->SetAnnouncementFont();
    EXPECT_EQ(w->lstAnnouncements->font().pointSize(), 17);
    ASSERT_EQ(w->lstAnnouncements->count(), 2);
    EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("loud"));
    EXPECT_EQ(w->lstAnnouncements->item(1)->text(), QStringLiteral("quiet"));
    w->Dialogs.ChooseFont = [](const QFont&) -> std::optional<QFont> { return {}; };
    w->SetAnnouncementFont();
    EXPECT_EQ(w->lstAnnouncements->font().pointSize(), 17);
}

} // namespace

namespace {

using DarkTheme = MainTest;

// Layout > Dark Theme switches the colours at once and keeps them in the
// settings file with the item's mark.
TEST_F(DarkTheme, SwitchesLiveAndIsKept)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    const int32_t graph = GraphColors.length() > 3 ? GraphColors[3] : 0;
    QAction* dark = w->menus().item(QStringLiteral("mnuDarkTheme"));
    dark->trigger();
    ASSERT_TRUE(dark->isChecked());
    EXPECT_EQ(w->WindowColor, clBlack);
    EXPECT_EQ(ShadedColor, TColor(0x202020));
    EXPECT_EQ(TitleColor, TColor(0x000000));
    ASSERT_GT(GraphColors.length(), 3);
    EXPECT_EQ(GraphColors[3], LightenColor(graph, 50));
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Shaded"), 0), 0x202020);
    EXPECT_TRUE(ProgramIni().readBool(QStringLiteral("frmMain"), QStringLiteral("mnuDarkTheme"), false));

    dark->trigger();
    EXPECT_EQ(w->WindowColor, clWhite);
    EXPECT_EQ(ShadedColor, TColor(0xC0C0C0));
    EXPECT_EQ(TitleColor, TColor(0x808080));
    EXPECT_EQ(GraphColors[3], graph);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Shaded"), 0), 0xC0C0C0);
    EXPECT_EQ(ProgramIni().readInteger(QStringLiteral("Colors"), QStringLiteral("Application"), 0), int(clWhite));
    EXPECT_FALSE(ProgramIni().readBool(QStringLiteral("frmMain"), QStringLiteral("mnuDarkTheme"), true));
}

// The log of the main window keeps its lines through the switch, readable on
// the dark list and back on the light one.
TEST_F(DarkTheme, TheAnnouncementsKeepTheirLinesAndStayReadable)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    const int before = w->lstAnnouncements->count();
    w->AddAnnouncement(QStringLiteral("Settings: lapvane.ini"));
    w->AddAnnouncement(QStringLiteral("Session log opened"));
    // The highlight has ended.
    w->LastAnnouncementTime -= 3.0 / 86400.0;
    w->UpdateDisplays();
    ASSERT_EQ(w->lstAnnouncements->count(), before + 2);
    QAction* dark = w->menus().item(QStringLiteral("mnuDarkTheme"));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "dark" : "light");
        dark->trigger();
        w->UpdateDisplays();
        QCoreApplication::processEvents();
        EXPECT_EQ(w->lstAnnouncements->count(), before + 2);
        EXPECT_EQ(w->lstAnnouncements->item(0)->text(), QStringLiteral("Session log opened"));
        const QPalette p = w->lstAnnouncements->palette();
        EXPECT_NE(p.color(QPalette::Text), p.color(QPalette::Base));
        const QImage image = w->lstAnnouncements->viewport()->grab().toImage();
        const QRect line = w->lstAnnouncements->visualItemRect(w->lstAnnouncements->item(0));
        QSet<QRgb> colours;
        for (int x = line.left(); x < std::min(line.right(), image.width()); ++x)
            colours.insert(image.pixel(x, line.center().y()));
        EXPECT_GT(colours.size(), 1) << "the line's text shows";
    }
}

} // namespace

namespace {

using DisplayOptions = MainTest;

// The options that ask: the compare car of the "vs Car" deltas and the
// telemetry records to log; a team car that is not found leaves no number.
TEST_F(DisplayOptions, OptionsThatAskAndTheTeamCar)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    QStringList asked;
    QString answer = QStringLiteral("12");
    w->Dialogs.InputText = [&](const QString& title, const QString&, const QString& text) -> std::optional<QString> {
        asked << title + QLatin1Char('=') + text;
        return answer;
    };
    w->menus().item(QStringLiteral("mnuVsCarBestSplits"))->setEnabled(true);
    w->menus().item(QStringLiteral("mnuVsCarBestSplits"))->trigger();
    EXPECT_EQ(w->CompareCarNumber, QStringLiteral("12"));
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuVsCarBestSplits")));
    EXPECT_EQ(asked.value(0), QStringLiteral("Compare vs Specific Car="));

    QAction* log = w->menus().item(QStringLiteral("mnuLogTelemetry"));
    if (log->isChecked())
        log->trigger(); // off: nothing asked
    answer = QStringLiteral("0");
    log->trigger();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(log->isChecked());
    EXPECT_EQ(log->text(), QStringLiteral("Log Telemetry (0)"));

    TeamCars = QStringLiteral("7,12");
    FindOrAddCompetitor(QStringLiteral("7"), -1, true);
    w->toggleMenuItem(nullptr);
    EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("7"));
    TeamCars = QStringLiteral("99");
    w->toggleMenuItem(nullptr);
    EXPECT_EQ(OwnCarIndex, -1);
    EXPECT_TRUE(OwnCar.CarNumber.isEmpty());
}

} // namespace

namespace {

// The 55 option items with their state in a fresh installation, and the
// program variable that mirrors the item where there is one.
struct OptionRow {
    const char* Name;
    bool Fresh;
    std::function<bool()> Mirror;
};

std::vector<OptionRow> OptionRows()
{
    return {
        {"mnuLogTelemetry", false, [] { return LogTelemetry; }},
        {"mnuAutoTemplate", true, {}},
        {"mnuHideAnnouncements", false, {}},
        {"mnuShowMinutes", true, [] { return ShowMinutes; }},
        {"mnuShadeRows", true, {}},
        {"mnuCarColorRows", false, {}},
        {"mnuGridborders", true, [] { return frmMain->sgdSessionResults->showGrid(); }},
        {"mnuUseAlternateSectionNames", false, [] { return UseAlternateSectionNames; }},
        {"mnuDeltaPercentage", false, [] { return DeltaPercentage; }},
        {"mnuSectionRankByPercent", false, [] { return SectionRankByPercent; }},
        {"mnuExcludeOtherClasses", true, [] { return ExcludeOtherClasses; }},
        {"mnuMetric", false, [] { return LiveSessionInfo.Metric; }},
        {"mnuTimeDistanceRace", true, {}},
        {"mnuDistanceRace", false, {}},
        {"mnuTimedRace", false, {}},
        {"mnuUseIndividualMaxLaps", false, [] { return UseIndividualMaxLaps; }},
        {"mnuCombineQ", true, [] { return LiveSessionInfo.CombineQ; }},
        {"mnuTowFilter", false, [] { return TowFilterEnabled; }},
        {"mnuHideInactive", false, [] { return HideInactive; }},
        {"mnuUpdateLineChart", false, {}},
        {"mnuIgnoreXElapsedTIme", false, [] { return !TimeGear->UseRPXTimes; }},
        {"mnuDisableDocking", true, [] { return lv::dockingLocked(); }},
        {"mnuSortColumnTitles", false, {}},
        {"mnuSessionTime", false, {}},
        {"mnuFullName", true, {}},
        {"mnuResultsShowAsSpeed", false, {}},
        {"mnuSortByNTR", false, {}},
        {"mnuSortbyQRank", false, {}},
        {"mnuIncludeTowCar", false, {}},
        {"mnuFlipwithTrackMap", false, {}},
        {"mnuSnTn", true, {}},
        {"mnuIn", false, {}},
        {"mnuLn", false, {}},
        {"mnuPn", false, {}},
        {"mnuSpeedSections", false, {}},
        {"mnuCustomSections", false, {}},
        {"mnuTelemetry", false, {}},
        {"mnuBasicFieldsOnly", true, {}},
        {"mnuResetonNewSession", true, {}},
        {"mnuShowAllLiveSections", true, {}},
        {"mnuLiveSectionsExcludeOtherClasses", true, {}},
        {"mnuAllAsSpeed", false, {}},
        {"mnuHideDeltas", true, {}},
        {"mnuOnlyDeltas", false, {}},
        {"mnuClearSectionsonNewLap", true, {}},
        {"mnuHideSections", false, {}},
        {"mnuLiveSectionsByTrackPosition", false, {}},
        {"mnuLiveSectionsbyProjRank", false, {}},
        {"mnuUseProjTimeForP1", true, {}},
        {"mnuIncludeProjTimes", true, {}},
        {"mnuVsBS", false, {}},
        {"mnuVsBL", true, {}},
        {"mnuVsP1", false, {}},
        {"mnuVsCarBestSplits", false, {}},
        {"mnuvsCarBestLap", false, {}},
    };
}

// Each of the 55 items has its fresh state, and a click on it runs the
// common steps: the Combine Q mirror follows, and so does the item's own.
TEST_F(DisplayOptions, EveryOptionItemStartsFreshAndAppliesTheOptionsWhenClicked)
{
    const std::vector<OptionRow> rows = OptionRows();
    ASSERT_EQ(rows.size(), 55u);
    ASSERT_EQ(OptionMenuItems().size(), 55u);
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_STREQ(OptionMenuItems()[k], rows[k].Name);
        EXPECT_EQ(w->menus().checked(QString::fromLatin1(rows[k].Name)), rows[k].Fresh) << rows[k].Name;
    }
    w->show();
    w->Dialogs.InputText = [](const QString&, const QString&, const QString&) { return std::optional<QString>(QStringLiteral("100")); };
    for (const OptionRow& row : rows) {
        QAction* a = w->menus().item(QString::fromLatin1(row.Name));
        ASSERT_NE(a, nullptr);
        a->setEnabled(true); // the "vs Car" items are disabled from start-up on
        LiveSessionInfo.CombineQ = !w->menus().checked(QStringLiteral("mnuCombineQ"));
        a->trigger();
        EXPECT_EQ(LiveSessionInfo.CombineQ, w->menus().checked(QStringLiteral("mnuCombineQ"))) << row.Name;
        if (row.Mirror)
            EXPECT_EQ(row.Mirror(), a->isChecked()) << row.Name;
    }
    lv::setDockingLocked(true);
}

TEST_F(DisplayOptions, DeltasExcludeEachOtherAndAutoClearsTheTemplates)
{
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    QAction* hide = w->menus().item(QStringLiteral("mnuHideDeltas"));
    QAction* only = w->menus().item(QStringLiteral("mnuOnlyDeltas"));
    ASSERT_TRUE(hide->isChecked());
    only->trigger();
    EXPECT_TRUE(only->isChecked());
    EXPECT_FALSE(hide->isChecked());
    hide->trigger();
    EXPECT_TRUE(hide->isChecked());
    EXPECT_FALSE(only->isChecked());

    QAction* autoTemplate = w->menus().item(QStringLiteral("mnuAutoTemplate"));
    autoTemplate->trigger(); // off: the templates stay as they are
    w->menus().setChecked(QStringLiteral("mnuRaceRoad"), true);
    autoTemplate->trigger();
    EXPECT_TRUE(autoTemplate->isChecked());
    for (const char* name : LayoutTemplateItems())
        EXPECT_FALSE(w->menus().checked(QString::fromLatin1(name))) << name;
    autoTemplate->trigger();
    for (const char* name : LayoutTemplateItems())
        EXPECT_FALSE(w->menus().checked(QString::fromLatin1(name))) << name;

    // The announcements go with their splitter handle.
    w->menus().item(QStringLiteral("mnuHideAnnouncements"))->trigger();
    EXPECT_TRUE(w->lstAnnouncements->isHidden());
    EXPECT_TRUE(w->splAnnouncements->handle(w->splAnnouncements->count() - 1)->isHidden());
    w->menus().item(QStringLiteral("mnuHideAnnouncements"))->trigger();
    EXPECT_FALSE(w->lstAnnouncements->isHidden());
}

// The setup window shows the options again after a click while it is shown;
// absent or hidden it is left alone. File > Track Editor and Options > Set
// Fuel Economy open its pages.
TEST_F(DisplayOptions, SetupWindowFollowsTheOptionsAndOpensItsPages)
{
    struct Setup : TSetupLink {
        QWidget Form;
        int Refreshes = 0;
        QStringList Pages;
        QWidget* Window() override { return &Form; }
        void RefreshSettings() override { ++Refreshes; }
        void SelectPage(const QString& page) override { Pages << page; }
    } setup;
    setup.Form.setAttribute(Qt::WA_ShowWithoutActivating);
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    QAction* metric = w->menus().item(QStringLiteral("mnuMetric"));
    metric->trigger(); // no setup window: nothing to refresh
    SetupLink = &setup;
    metric->trigger();
    EXPECT_EQ(setup.Refreshes, 0) << "hidden";
    setup.Form.show();
    metric->trigger();
    EXPECT_EQ(setup.Refreshes, 1);

    setup.Form.hide();
    w->menus().item(QStringLiteral("mnuTrackEditor"))->trigger();
    EXPECT_TRUE(setup.Form.isVisible());
    EXPECT_EQ(setup.Pages, QStringList {QStringLiteral("tabTrackEditor")});
    setup.Form.hide();
    QAction* fuel = w->menus().item(QStringLiteral("mnuSetFuelEconomy"));
    fuel->setEnabled(true); // hidden and disabled from start-up on
    fuel->trigger();
    EXPECT_TRUE(setup.Form.isVisible());
    EXPECT_EQ(setup.Pages.last(), QStringLiteral("tabPitStops"));
    SetupLink = nullptr;
}

// The class marks of the results' Classes menu go to "ClassMenus.ini" and
// come back with the next window; a file that cannot be written is reported
// and the marks in memory stay.
TEST_F(DisplayOptions, ClassMenusRoundTripWithTheSimulatorsClasses)
{
    lv::feedsim::GeneratorOptions options;
    options.cars = 6;
    options.sections = 3;
    options.durationHours = 0.1;
    options.seed = 4;
    lv::feedsim::RaceGenerator generator(options);
    const std::string stream = generator.generateAll();
    const auto feed = [&](TfrmMain* w) {
        FeedWindow(w, stream);
        w->UpdateDisplays();
        w->FillClassesSubMenu(w->ppmResults); // as the results' pop-up menu opens
    };
    // The class items as the user finds them: the pop-up menu fills its Classes list when it opens.
    const auto classItem = [](TfrmMain* w, const char* name) -> QAction* {
        w->FillClassesSubMenu(w->ppmResults);
        for (QAction* a : w->classItems()) {
            if (a->text() == QLatin1String(name))
                return a;
        }
        return nullptr;
    };
    TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    feed(w);
    ASSERT_EQ(ClassLeaders.length(), 2);
    QAction* gtd = classItem(w, "GTD");
    QAction* gtp = classItem(w, "GTP");
    ASSERT_NE(gtd, nullptr);
    ASSERT_NE(gtp, nullptr);
    EXPECT_EQ(gtd->objectName(), QStringLiteral("mnuGTD"));

    // A file that cannot be written (a folder in its place: the tests may run
    // as root, who writes read-only files): the message, the mark stands.
    const QString file = Folder + QStringLiteral("ClassMenus.ini");
    ASSERT_TRUE(QDir().mkdir(file));
    gtd->trigger();
    ASSERT_FALSE(Messages.isEmpty());
    EXPECT_TRUE(Messages.last().contains(QStringLiteral("ClassMenus.ini"))) << Messages.last().toStdString();
    EXPECT_FALSE(gtd->isChecked());
    ASSERT_TRUE(QDir().rmdir(file));

    gtd->trigger();
    gtd->trigger();
    EXPECT_FALSE(lv::IniFile(file).readBool(QStringLiteral("frmMain"), QStringLiteral("mnuGTD"), true));
    EXPECT_TRUE(lv::IniFile(file).readBool(QStringLiteral("frmMain"), QStringLiteral("mnuGTP"), false));
    // The last class unchecked: they all show again.
    gtp->trigger();
    EXPECT_TRUE(gtp->isChecked());
    EXPECT_TRUE(gtd->isChecked());
    gtd->trigger();

    CloseWindow();
    ResetModelState();
    w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
    w->show();
    feed(w);
    ASSERT_NE(classItem(w, "GTD"), nullptr);
    EXPECT_FALSE(classItem(w, "GTD")->isChecked());
    EXPECT_TRUE(classItem(w, "GTP")->isChecked());
}

} // namespace
