// Layout templates on the real main window: the Layout items load and save
// them, the columns close up, the windows of a template reopen through the
// registry's rows (test rows here), the close saves settings then template,
// and "Auto" follows the session type through the processing loop.

#include "MainFixture.h"

#include "feedsim/RaceGenerator.h"
#include "shell/WindowKinds.h"
#include "platform/ui/StringGrid.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMutexLocker>

namespace {

// A clock row of the registry that records what it loads and writes.
struct TestClocks {
    // Section names in the order LoadSettings got them. A test clears the list before a load to
    // see that load's calls alone.
    QStringList Loaded;
    // A copy of the row that was registered before the test row, so that the destructor can put it
    // back. It stays empty if the registry had no such row.
    std::optional<TWindowKind> Saved;
    // QPointer turns null when the main window or a template load deletes a clock first, so the
    // destructor does not delete it twice.
    QList<QPointer<QWidget>> Made; // top-level windows: gone with the test

    TestClocks()
    {
        if (const TWindowKind* k = FindWindowKind(QStringLiteral("Clock")))
            Saved = *k;
        TWindowKind row {.Name = "Clock", .MenuItem = "mnuAddCustom", .SettingsSection = "Clock_",
                         .Instances = TInstancePolicy::Many, .CountKey = "Number"};
        // Create and LoadSettings capture this, so the TestClocks object has to live as long as
        // the registry may still call the test row.
        row.Create = [this](int) {
            auto* w = new QWidget();
            Made << w;
            return w;
        };
        // The caption is kept as a dynamic property of a plain QWidget. A section without the key
        // gives an empty string, not an error.
        row.LoadSettings = [this](QWidget* w, const QString& file, const QString& section) {
            Loaded << section;
            w->setProperty("Caption", lv::IniFile(file).readString(section, QStringLiteral("Caption"), QString()));
        };
        // Ends with updateFile because the tests read the result back from disk through an IniFile
        // of their own.
        row.SaveSettings = [](QWidget* w, const QString& file, const QString& section) {
            lv::IniFile ini(file);
            ini.writeString(section, QStringLiteral("Caption"), w->property("Caption").toString());
            ini.updateFile();
        };
        RegisterWindowKind(row);
    }
    // Deletes the clocks still alive, then puts the former row back, so that later tests do not
    // get this one's lambdas.
    ~TestClocks()
    {
        for (const QPointer<QWidget>& w : std::as_const(Made))
            delete w.data();
        if (Saved)
            RegisterWindowKind(*Saved);
    }
};

class Templates : public MainTest {
protected:
    KeepCurrentFolder m_cwd;
    TfrmMain* Start() { return ShowOffline(); }
    // The suffix goes straight after "lapvane": "_RaceRoad.ini" gives lapvane_RaceRoad.ini in
    // Folder. Folder has to end in a separator, as none is added here.
    lv::IniFile TemplateIni(const char* suffix) { return lv::IniFile(Folder + QStringLiteral("lapvane") + QLatin1String(suffix)); }
    QStringList Announcements(TfrmMain* w)
    {
        QStringList lines;
        for (int i = 0; i < w->lstAnnouncements->count(); ++i)
            lines << w->lstAnnouncements->item(i)->text();
        return lines;
    }
};

} // namespace

TEST_F(Templates, TypedItemLoadsItsFileAndClosesUpTheColumns)
{
    {
        lv::IniFile ini = TemplateIni("_RaceRoad.ini");
        ini.writeString(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_0"), QStringLiteral("Pos"));
        ini.writeInteger(QStringLiteral("SessionResults"), QStringLiteral("ColumnWidth_0"), 40);
        // A column with an empty title is dropped together with its width of 50, and the next one
        // moves up. LastTime with width 77 is therefore expected at index 1, not 2.
        ini.writeString(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_1"), QString());
        ini.writeInteger(QStringLiteral("SessionResults"), QStringLiteral("ColumnWidth_1"), 50);
        ini.writeString(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_2"), QStringLiteral("LastTime"));
        ini.writeInteger(QStringLiteral("SessionResults"), QStringLiteral("ColumnWidth_2"), 77);
        // Three columns with the same title and the widths 30, 31 and 32. The old name "Laps" has
        // to arrive in the header row as "Lap", as "LastTime" does as "LapTime".
        for (int i = 0; i < 3; ++i) {
            ini.writeString(QStringLiteral("LiveSections"), QStringLiteral("ColumnTitle_") + QString::number(i), QStringLiteral("Laps"));
            ini.writeInteger(QStringLiteral("LiveSections"), QStringLiteral("ColumnWidth_") + QString::number(i), 30 + i);
        }
        ini.writeFloat(QStringLiteral("SessionResults"), QStringLiteral("DiffThreshold"), 1.25);
        ini.writeInteger(QStringLiteral("Colors"), QStringLiteral("Highlight"), 0x123456);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = Start();
    // Read after the start and before the trigger, so the comparison below shows the effect of the
    // template alone.
    const TColor highlight = HighlightColor;
    w->menus().item(QStringLiteral("mnuRaceRoad"))->trigger();

    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuRaceRoad")));
    EXPECT_EQ(LiveSessionInfo.RunType, QStringLiteral("R"));
    const TResultsGridModel* m = w->sgdSessionResults->gridModel();
    // The file names just two usable columns, yet the grid keeps five: closing up moves columns
    // and does not shrink the grid.
    ASSERT_EQ(m->colCount(), 5);
    EXPECT_EQ(m->title(0), QStringLiteral("Pos"));
    EXPECT_EQ(m->title(1), QStringLiteral("LapTime"));
    // The width moved with its title: 77 was stored under ColumnWidth_2.
    EXPECT_EQ(w->sgdSessionResults->colWidth(1), 77);
    EXPECT_EQ(w->sgdLiveSections->cells(1, 0), QStringLiteral("Lap"));
    EXPECT_EQ(w->sgdLiveSections->colWidth(2), 32);
    EXPECT_GE(w->sgdLiveSections->colCount(), 13);
    EXPECT_DOUBLE_EQ(DiffThreshold, 1.25);
    // Colours come only from the settings file itself.
    EXPECT_EQ(HighlightColor, highlight);
    const QStringList lines = Announcements(w);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Template ") + Folder + QStringLiteral("lapvane_RaceRoad.ini loaded."));
    EXPECT_EQ(lines[1], QStringLiteral("Loading Template ") + Folder + QStringLiteral("lapvane_RaceRoad.ini."));
}

TEST_F(Templates, MissingFileLoadsTheSettingsFileAndCountsAreBounded)
{
    {
        lv::IniFile ini = ProgramIni();
        // Two counts that must open nothing: one far too large, one negative. The large one is
        // refused as a whole and not cut down to a limit.
        ini.writeInteger(QStringLiteral("Application"), QStringLiteral("TimingWindows"), 100000);
        ini.writeInteger(QStringLiteral("Clock"), QStringLiteral("Number"), -3);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = Start();
    // Removes the lines written during the start, so that the checks below see only what the
    // template load announces. The count of exactly one refusal depends on it.
    w->mnuClearAnnouncementsClick();
    // No lapvane_QualifyingOval.ini was written, so the load has to fall back to lapvane.ini,
    // which holds the two bad counts.
    w->menus().item(QStringLiteral("mnuQualifyingOval"))->trigger();
    const QStringList lines = Announcements(w);
    EXPECT_TRUE(lines.contains(QStringLiteral("Loading Template ") + Folder + QStringLiteral("lapvane.ini.")))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("100000 scoreboard windows; none opened")).size() == 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(WindowsOf(QStringLiteral("Scoreboard")).isEmpty());
    EXPECT_TRUE(WindowsOf(QStringLiteral("Clock")).isEmpty());
}

TEST_F(Templates, SaveOffersTheCheckedTemplateOrTheSettingsFile)
{
    TfrmMain* w = Start();
    QStringList offered;
    // Notes the title and the proposed file, then answers with no file, as a cancelled dialog
    // would. The test needs only what is offered.
    w->Dialogs.SaveFile = [&offered](const QString& title, const QString&, const QString& file) -> std::optional<QString> {
        offered << title + QLatin1Char('|') + file;
        return std::nullopt;
    };
    // Triggered once before a typed item is checked and once after, so the order of these three
    // calls decides the two expected file names.
    w->menus().item(QStringLiteral("mnuSaveTemplate"))->trigger();
    w->menus().item(QStringLiteral("mnuRaceRoad"))->trigger();
    w->menus().item(QStringLiteral("mnuSaveTemplate"))->trigger();
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0], QStringLiteral("Display Template|") + Folder + QStringLiteral("lapvane.ini"));
    EXPECT_EQ(offered[1], QStringLiteral("Display Template|") + Folder + QStringLiteral("lapvane_RaceRoad.ini"));
}

TEST_F(Templates, RoundTripOfColumnsSizesThresholdsAndClocks)
{
    TestClocks clocks;
    TfrmMain* w = Start();
    w->menus().item(QStringLiteral("mnuPracticeRoad"))->trigger();
    // Two clocks, the first closed: the visible one is saved as Clock_0.
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 2);
    // A hidden clock counts as closed. The second clock therefore becomes number 0 in the file,
    // and Number is 1 although two were made.
    WindowsOf(QStringLiteral("Clock"))[0]->hide();
    WindowsOf(QStringLiteral("Clock"))[1]->setProperty("Caption", QStringLiteral("Fuel"));
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    QStringList titles = m->titles();
    titles[2] = QStringLiteral("Best");
    m->setTitles(titles);
    w->sgdSessionResults->setColWidth(2, 91);
    w->sgdLiveSections->setCells(0, 0, QStringLiteral("S9"));
    TowThreshold = 4321;
    HoldTime = 777;
    w->Dialogs.SaveFile = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return Folder + QStringLiteral("mine.ini");
    };
    w->menus().item(QStringLiteral("mnuSaveTemplate"))->trigger();
    // Read from disk after the save. The default of -1 tells a missing Number from a stored 0.
    const lv::IniFile saved(Folder + QStringLiteral("mine.ini"));
    EXPECT_EQ(saved.readInteger(QStringLiteral("Clock"), QStringLiteral("Number"), -1), 1);
    EXPECT_EQ(saved.readString(QStringLiteral("Clock_0"), QStringLiteral("Caption")), QStringLiteral("Fuel"));
    // Fonts go into a template only at close.
    EXPECT_FALSE(saved.valueExists(QStringLiteral("Application"), QStringLiteral("FontName")));

    // Every value saved above is overwritten with a different one, so the checks after the load
    // can pass only if the values came from mine.ini.
    titles[2] = QStringLiteral("Other");
    m->setTitles(titles);
    w->sgdSessionResults->setColWidth(2, 20);
    w->sgdLiveSections->setCells(0, 0, QStringLiteral("X"));
    TowThreshold = 1;
    HoldTime = 1;
    clocks.Loaded.clear();
    w->Dialogs.OpenFile = [this](const QString& title, const QString&, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Display Template"));
        return Folder + QStringLiteral("mine.ini");
    };
    w->menus().item(QStringLiteral("mnuLoadTemplate"))->trigger();
    EXPECT_EQ(m->title(2), QStringLiteral("Best"));
    EXPECT_EQ(w->sgdSessionResults->colWidth(2), 91);
    EXPECT_EQ(w->sgdLiveSections->cells(0, 0), QStringLiteral("S9"));
    EXPECT_EQ(TowThreshold, 4321);
    EXPECT_DOUBLE_EQ(HoldTime, 777);
    // Exactly one section is loaded, and one clock is left where there were two: the load replaces
    // the open clocks instead of adding to them.
    EXPECT_EQ(clocks.Loaded, QStringList {QStringLiteral("Clock_0")});
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    EXPECT_EQ(WindowsOf(QStringLiteral("Clock"))[0]->property("Caption").toString(), QStringLiteral("Fuel"));
    // Load leaves the typed item as it was.
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuPracticeRoad")));
}

TEST_F(Templates, CloseSavesSettingsThenTemplateWithFontsAndClocks)
{
    TestClocks clocks;
    TfrmMain* w = Start();
    w->menus().item(QStringLiteral("mnuRaceOval"))->trigger();
    w->menus().item(QStringLiteral("mnuAddCustom"))->trigger();
    ASSERT_EQ(WindowsOf(QStringLiteral("Clock")).size(), 1);
    WindowsOf(QStringLiteral("Clock"))[0]->setProperty("Caption", QStringLiteral("Laps"));
    // Has to be set before CloseWindow. Both files are written during the close and are read back
    // only afterwards.
    SaveAtClose = true;
    CloseWindow();
    EXPECT_TRUE(Questions.contains(QStringLiteral("Save Settings")));
    const lv::IniFile settings = ProgramIni();
    EXPECT_TRUE(settings.valueExists(QStringLiteral("Application"), QStringLiteral("Version")));
    const lv::IniFile raceOval = TemplateIni("_RaceOval.ini");
    EXPECT_TRUE(raceOval.valueExists(QStringLiteral("Application"), QStringLiteral("FontName")));
    EXPECT_TRUE(raceOval.valueExists(QStringLiteral("LiveSections"), QStringLiteral("FontName")));
    // The one visible clock gives Number 1 and the section Clock_0, the same layout as a save from
    // the menu.
    EXPECT_EQ(raceOval.readInteger(QStringLiteral("Clock"), QStringLiteral("Number"), -1), 1);
    EXPECT_EQ(raceOval.readString(QStringLiteral("Clock_0"), QStringLiteral("Caption")), QStringLiteral("Laps"));
    EXPECT_TRUE(raceOval.valueExists(QStringLiteral("SessionResults"), QStringLiteral("ColumnTitle_0")));
}

TEST_F(Templates, PointsTableFromPointsTxt)
{
    {
        // Points.txt has the format of an ini file. Keys are read from P1 upwards until one is
        // missing, so P4 ends the list.
        lv::IniFile points(Folder + QStringLiteral("Points.txt"));
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P1"), 50);
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P2"), 40);
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P3"), 35);
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("P5"), 1); // after a gap: not read
        points.writeInteger(QStringLiteral("Points"), QStringLiteral("LapLed"), 2);
        ASSERT_TRUE(points.updateFile());
    }
    Start();
    // Slot 0, the three places read and a closing zero make five. The index is the finishing
    // place: PointsTable[1] is 50.
    ASSERT_EQ(PointsTable.length(), 5);
    const int32_t expected[] = {0, 50, 40, 35, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::as_const(PointsTable)[i], expected[i]) << i;
    EXPECT_EQ(PointsLapLed, 2);
    // The file has no key for this value, so it stays 0.
    EXPECT_EQ(PointsMostLed, 0);
}

TEST_F(Templates, AutoFollowsTheSessionTypeThroughTheProcessingLoop)
{
    {
        // Only this template gets a file. The 0.33 shows later that it was really read, and not
        // just that its menu item was checked.
        lv::IniFile ini = TemplateIni("_QualifyingRoad.ini");
        ini.writeFloat(QStringLiteral("SessionResults"), QStringLiteral("LTRThreshold"), 0.33);
        ASSERT_TRUE(ini.updateFile());
    }
    TfrmMain* w = Start();
    ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuAutoTemplate")));
    const auto feed = [w](const std::string& text) { FeedWindow(w, text); };
    // Builds only the header of a generated session, since the session type is all the test needs.
    // Two cars and 0.05 hours keep the generator's work small.
    const auto header = [](lv::feedsim::SessionType type) {
        lv::feedsim::GeneratorOptions o;
        o.cars = 2;
        o.session = type;
        o.durationHours = 0.05;
        return lv::feedsim::RaceGenerator(o).header();
    };
    // Practice goes first so that the qualifying header below is a real change of type.
    feed(header(lv::feedsim::SessionType::Practice));
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuPracticeRoad")));
    w->mnuClearAnnouncementsClick();
    feed(header(lv::feedsim::SessionType::Qualifying));
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuQualifyingRoad")));
    EXPECT_DOUBLE_EQ(LTRThreshold, 0.33);
    EXPECT_TRUE(Announcements(w).contains(QStringLiteral("Template ") + Folder + QStringLiteral("lapvane_QualifyingRoad.ini loaded.")));
    // Another record of the same session loads nothing.
    w->mnuClearAnnouncementsClick();
    // The filter matches both "Loading Template" and "Template ... loaded.", so an empty result
    // means that no load was even begun.
    feed(header(lv::feedsim::SessionType::Qualifying));
    EXPECT_TRUE(Announcements(w).filter(QStringLiteral("Template")).isEmpty()) << Announcements(w).join(u'\n').toStdString();
}
