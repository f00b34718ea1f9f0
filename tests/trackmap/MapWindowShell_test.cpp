// The map window's shell: its settings (read order, fall-backs, the fixed
// write order), the extra map windows of "Add Map" and of the hub's map row,
// the primary map between the main window's panel and its own window and
// the dock places of its settings, and the mouse on the map image.

#include "MapFixture.h"

#include "main/MainFixture.h"
#include "shell/ProgramOptions.h"
#include "shell/WindowKinds.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Panel.h"
#include "trackmap/CarTracker.h"
#include "util/IniFile.h"

#include <QAction>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>

namespace {

// Keys of a section in file order.
QStringList KeysOf(const lv::IniFile& ini, const QString& section)
{
    return ini.keys(section);
}

// Fixture for maps without a main window. Its tests create the windows with new and put them into
// the globals frmCarTracker and MapWindows, so the tear-down has to delete them.
class MapWindowSettings : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        InstallTrackMap();
    }
    void TearDown() override
    {
        // The entries are QPointers: one whose window is already gone yields null, and deleting
        // null does nothing. The entries themselves stay in the list, hence the clear afterwards.
        for (QPointer<TfrmCarTracker>& map : MapWindows)
            delete map.data();
        MapWindows.clear();
        delete frmCarTracker.data();
        // The hooks are a global and would carry over into the next test if they were not emptied
        // here.
        TrackMapHooks = {};
        MapTest::TearDown();
    }
    QString IniPath() const { return Folder + QStringLiteral("lapvane.ini"); }
};

// Runs in three steps on one ini file: the primary map writes, an extra window writes beside it,
// then new windows read both sections back. The key lists are compared in order, so a key that is
// added, dropped or moved in WriteMapSettings needs the same change here.
TEST_F(MapWindowSettings, PrimaryAndExtraWindowWriteTheirKeysInTheirOrderAndReadThemBack)
{
    frmCarTracker = new TfrmCarTracker();
    TfrmCarTracker& primary = *frmCarTracker;
    // The values differ from the defaults the tests below expect (leader colour 0x00FF00, caution
    // speed 50, track width 5, smooth factor 10). A key that is not written or not read back
    // therefore shows up as a wrong value instead of passing by its default.
    primary.Style.TrackColor = 0x123456;
    primary.LeaderColor = 0x00AA00;
    primary.CautionSpeed = 72.5;
    primary.Style.TrackWidth = 7;
    primary.Style.SmoothFactor = 14;
    primary.CarAlpha = 200;
    primary.GPSSpeedThreshold = 12;
    primary.Style.CarFont.Font.setBold(true);
    primary.View.Angle = 90;
    primary.mnuSpacing->setChecked(true);
    TrackMapFileName = Folder + QStringLiteral("maps/Track.csv");
    MapPath = Folder + QStringLiteral("maps/");
    primary.show(); // a place of its own to keep
    lv::IniFile ini(IniPath());
    // There is no updateFile call after this: WriteMapSettings has to bring the file to disk
    // itself, since the check below opens it anew by its path.
    primary.WriteMapSettings(ini);

    const QStringList fontKeys = {QStringLiteral("FontName"), QStringLiteral("FontSize"), QStringLiteral("FontColor"),
                                  QStringLiteral("FontStyle")};
    QStringList golden;
    // Four prefixes times four names give the first 16 keys: FontName to FontStyle with the empty
    // prefix, then CarFontName and so on up to TemperatureFontStyle.
    for (const QString& prefix : {QString(), QStringLiteral("Car"), QStringLiteral("Custom"), QStringLiteral("Temperature")})
        for (const QString& k : fontKeys)
            golden << prefix + k;
    golden << QStringLiteral("MinSpacing") << QStringLiteral("RefreshInterval") << QStringLiteral("PiOffset")
           << QStringLiteral("Angle") << QStringLiteral("Path") << QStringLiteral("filename") << QStringLiteral("TrackWidth")
           << QStringLiteral("EdgeWidth") << QStringLiteral("PostPitSize") << QStringLiteral("Spacing")
           << QStringLiteral("HidePitCars") << QStringLiteral("CautionSpeed") << QStringLiteral("TrackColor")
           << QStringLiteral("PitColor") << QStringLiteral("LabelColor") << QStringLiteral("BGColor")
           << QStringLiteral("LeaderColor") << QStringLiteral("SlowColor") << QStringLiteral("TeamCarColor")
           << QStringLiteral("PostPitCarColor") << QStringLiteral("CarColor") << QStringLiteral("AlternateTireColor")
           << QStringLiteral("Caution") << QStringLiteral("TowTimeLines") << QStringLiteral("Top6") << QStringLiteral("NonTop6")
           << QStringLiteral("Bump") << QStringLiteral("ProjP1") << QStringLiteral("GapThreshold") << QStringLiteral("FlagLeft")
           << QStringLiteral("FlagTop") << QStringLiteral("RegNr1") << QStringLiteral("RegNr2") << QStringLiteral("SmoothFactor")
           << QStringLiteral("CarAlpha") << QStringLiteral("GPSSize") << QStringLiteral("GPSSpeedThreshold");
    const lv::IniFile saved(IniPath()); // written to disk
    EXPECT_EQ(KeysOf(saved, QStringLiteral("TrackMap")), golden);
    // Without a main window the primary map draws into its own image: not docked.
    const QStringList own = KeysOf(saved, QStringLiteral("frmCarTracker"));
    ASSERT_GE(own.size(), 6);
    // Only the six leading keys are fixed here. The menu states behind them may grow without
    // breaking the test. Top and Left are among the six because the window was shown before the
    // write.
    EXPECT_EQ(own.mid(0, 6), (QStringList{QStringLiteral("Docked"), QStringLiteral("Visible"), QStringLiteral("Top"),
                                          QStringLiteral("Left"), QStringLiteral("Width"), QStringLiteral("Height")}));
    EXPECT_TRUE(own.contains(QStringLiteral("mnuSpacing"))); // the menu states follow
    // Only the last part of TrackMapFileName is stored: a path ending in maps/Track.csv becomes
    // Track.csv.
    EXPECT_EQ(saved.readString(QStringLiteral("TrackMap"), QStringLiteral("filename")), QStringLiteral("Track.csv"));

    // An extra window writes into its own section, also keys it reads from TrackMap only.
    MapWindows.append(new TfrmCarTracker());
    // The object name selects the ini section, so it must be set before WriteMapSettings or
    // LoadMapSettings is called.
    MapWindows[0]->setObjectName(QStringLiteral("Map_0"));
    MapWindows[0]->Style.TrackColor = 0x654321;
    MapWindows[0]->RegNr1 = QStringLiteral("12");
    MapWindows[0]->WriteMapSettings(ini);
    // A new reader is needed, as the one above took its content before the extra window wrote.
    const lv::IniFile again(IniPath());
    const QStringList extra = KeysOf(again, QStringLiteral("Map_0"));
    // Never shown nor placed, it has no place to keep: the next showing gives it a first one.
    EXPECT_EQ(extra.mid(0, 4), (QStringList{QStringLiteral("Docked"), QStringLiteral("Visible"), QStringLiteral("Width"),
                                            QStringLiteral("Height")}));
    for (const char* key : {"RefreshInterval", "Angle", "TrackWidth", "Spacing", "HidePitCars", "CautionSpeed",
                            "TowTimeLines", "SmoothFactor"})
        EXPECT_TRUE(extra.contains(QString::fromLatin1(key))) << key;
    for (const char* key : {"Path", "filename", "AlternateTireColor", "GPSSpeedThreshold"})
        EXPECT_FALSE(extra.contains(QString::fromLatin1(key))) << key;

    // Read back into fresh windows.
    delete frmCarTracker.data();
    frmCarTracker = new TfrmCarTracker();
    frmCarTracker->LoadMapSettings(QString(), QString(), nullptr, false);
    EXPECT_EQ(frmCarTracker->Style.TrackColor, 0x123456);
    EXPECT_EQ(frmCarTracker->LeaderColor, 0x00AA00);
    EXPECT_DOUBLE_EQ(frmCarTracker->CautionSpeed, 72.5);
    EXPECT_EQ(frmCarTracker->Style.TrackWidth, 7);
    EXPECT_EQ(frmCarTracker->Style.SmoothFactor, 14);
    EXPECT_EQ(frmCarTracker->CarAlpha, 200);
    EXPECT_DOUBLE_EQ(frmCarTracker->GPSSpeedThreshold, 12);
    EXPECT_TRUE(frmCarTracker->Style.CarFont.Font.bold());
    EXPECT_DOUBLE_EQ(frmCarTracker->View.Angle, 90);
    EXPECT_TRUE(frmCarTracker->mnuSpacing->isChecked());
    auto* reread = new TfrmCarTracker();
    // The name comes before the load, so that this window finds the section its predecessor wrote.
    reread->setObjectName(QStringLiteral("Map_0"));
    MapWindows[0] = reread;
    reread->LoadMapSettings();
    EXPECT_EQ(reread->Style.TrackColor, 0x654321);
    EXPECT_EQ(reread->RegNr1, QStringLiteral("12"));
    // The extra window never changed its leader colour, yet the write stored 0x00FF00 under Map_0.
    // That stored value is found first, so the 0x00AA00 in TrackMap is not used.
    EXPECT_EQ(reread->LeaderColor, 0x00FF00);       // its own value wins over TrackMap's
    EXPECT_DOUBLE_EQ(reread->GPSSpeedThreshold, 12); // read from TrackMap only
}

// The file is filled by hand, so each setting stands for one step of the search: the window's own
// section, then TrackMap, then the built-in default.
TEST_F(MapWindowSettings, MissingOwnKeyFallsBackToTrackMapThenToTheDefault)
{
    lv::IniFile ini(IniPath());
    const QString tm = QStringLiteral("TrackMap");
    ini.writeInteger(tm, QStringLiteral("TrackColor"), 0x111111);
    ini.writeInteger(tm, QStringLiteral("LabelColor"), 0x222222);
    // A key that is present is not always taken as it stands: the stored 3 for SmoothFactor, 0 for
    // TrackWidth and 0 for CautionSpeed are expected back as 10, 5 and 50.0.
    ini.writeInteger(tm, QStringLiteral("SmoothFactor"), 3);
    ini.writeInteger(tm, QStringLiteral("TrackWidth"), 0);
    ini.writeFloat(tm, QStringLiteral("CautionSpeed"), 0);
    ini.writeInteger(tm, QStringLiteral("RefreshInterval"), 250);
    ini.writeInteger(QStringLiteral("Map_2"), QStringLiteral("LabelColor"), 0x333333);
    ini.writeInteger(QStringLiteral("Map_2"), QStringLiteral("RefreshInterval"), 40); // read from TrackMap only
    // The map opens the file on its own, so the values must be on disk before LoadMapSettings
    // runs.
    ASSERT_TRUE(ini.updateFile());

    TfrmCarTracker map;
    map.setObjectName(QStringLiteral("Map_2"));
    map.LoadMapSettings();
    EXPECT_EQ(map.Style.TrackColor, 0x111111);  // own key missing: TrackMap
    EXPECT_EQ(map.Style.LabelColor, 0x333333);  // own key
    EXPECT_EQ(map.LeaderColor, 0x00FF00);       // neither: the default
    // Neither section stores either colour; the post-pit colour is then expected to equal the team
    // car colour.
    EXPECT_EQ(map.PostPitCarColor, map.TeamCarColor);
    EXPECT_EQ(map.Style.SmoothFactor, 10);
    EXPECT_EQ(map.Style.TrackWidth, 5);
    EXPECT_DOUBLE_EQ(map.CautionSpeed, 50.0);
    EXPECT_DOUBLE_EQ(map.SlowThreshold, 1.5);
    // TrackMap's 250 is used although Map_2 holds 40, and the menu text has to follow the value
    // that was loaded.
    EXPECT_EQ(map.RefreshInterval, 250);
    EXPECT_EQ(map.mnuRefreshInterval->text(), QStringLiteral("Refresh (250 ms)"));
}

TEST_F(MapWindowSettings, TheHubRowMakesAWindowThatReadsItsSlotsSection)
{
    // A template reopening slot 3 through the hub's row finds "Map_3".
    lv::IniFile ini(IniPath());
    ini.writeInteger(QStringLiteral("Map_3"), QStringLiteral("LeaderColor"), 0x00BB00);
    ASSERT_TRUE(ini.updateFile());
    // The hub reaches the map only through this row: Create names the window after its slot, and
    // LoadSettings then uses that name to find the section. The two have to run in this order.
    const TWindowKind* row = FindWindowKind(QStringLiteral("Map"));
    ASSERT_TRUE(row && row->Create && row->LoadSettings);
    QWidget* w = row->Create(3);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->objectName(), QStringLiteral("Map_3"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Track Map 3"));
    row->LoadSettings(w, IniPath(), QString());
    EXPECT_EQ(static_cast<TfrmCarTracker*>(w)->LeaderColor, 0x00BB00);
    // Slot 3 was asked for on an empty list, so the list has to grow to four entries, 0 to 3, to
    // hold it.
    EXPECT_EQ(MapWindows.size(), 4);
}

// ---- the primary map in the main window --------------------------------------------------------

class MapWindowDocking : public MainTest {
protected:
    // MainTest knows nothing of the map's globals, so they are reset here. The test's own config
    // folder is in place before the hooks are installed and before a main window is made.
    void SetUp() override
    {
        MainTest::SetUp();
        ResetTrackMapState();
        Config.Use(Folder + QStringLiteral("config"));
        InstallTrackMap();
        // The dialogs answer at once, as if cancelled or declined; a real one would hold up the
        // test waiting for a user. Tests that need an answer put their own function here.
        MapDialogs.OpenFile = [](const QString&, const QString&, const QString&, const QString&) {
            return std::optional<QString>();
        };
        MapDialogs.TimedQuestion = [](const QString&, int) { return false; };
    }
    void TearDown() override
    {
        for (QPointer<TfrmCarTracker>& map : MapWindows)
            delete map.data();
        MapWindows.clear();
        // The main window closes while the primary map still exists; the map is deleted after it.
        // The loop over the dock sites and the restart helper keep the same order. If closing
        // already took the map, the pointer is null and the delete does nothing.
        CloseWindow();
        delete frmCarTracker.data();
        TrackMapHooks = {};
        MainTest::TearDown();
        ResetTrackMapState();
        Config.Restore();
    }
    // Prepares the stored place of the primary map and must run before Show, as the place is read
    // at start-up. A refresh of 0 leaves the RefreshInterval key out. The ASSERT inside leaves
    // only this helper, not the test that calls it.
    void WriteDockPlace(bool docked, const QString& site, int refresh = 0)
    {
        lv::IniFile ini = ProgramIni();
        ini.writeBool(QStringLiteral("frmCarTracker"), QStringLiteral("Docked"), docked);
        ini.writeString(QStringLiteral("frmCarTracker"), QStringLiteral("DockSite"), site);
        ini.writeBool(QStringLiteral("frmCarTracker"), QStringLiteral("Visible"), true);
        if (refresh)
            ini.writeInteger(QStringLiteral("TrackMap"), QStringLiteral("RefreshInterval"), refresh);
        ASSERT_TRUE(ini.updateFile());
    }
    // Making the main window also makes the primary map: the tests assert frmCarTracker right
    // after this call.
    TfrmMain* Show()
    {
        TfrmMain* w = MakeWindow();
        w->resize(1200, 800);
        w->show();
        return w;
    }

    TOwnConfigFolder Config;
};

// Each pass is a full start of the program with another stored DockSite. A name that is not known,
// such as Elsewhere, is expected to end in pgMaster.
TEST_F(MapWindowDocking, EachDockSitePlacesThePrimaryMap)
{
    struct Case {
        const char* site;
        const char* holder; // the dock site holding the map; empty: the main window's panel
    };
    for (const Case& c : {Case{"pnlTrackMap", ""}, Case{"pgMain", "pgMain"}, Case{"pgMaster", "pgMaster"},
                          Case{"Elsewhere", "pgMaster"}}) {
        SCOPED_TRACE(c.site);
        WriteDockPlace(true, QString::fromLatin1(c.site));
        TfrmMain* w = Show();
        ASSERT_TRUE(frmCarTracker);
        // MapImage tells where the map is drawn. In the panel it is the main window's image, and
        // the map's own window stays hidden; in a dock site the map's window itself is placed and
        // draws into its own image.
        if (!*c.holder) {
            EXPECT_EQ(frmCarTracker->MapImage, w->imgTrackmap);
            EXPECT_TRUE(frmCarTracker->isHidden());
            EXPECT_TRUE(w->pnlTrackMap->isVisible());
        } else {
            const lv::DockSite* site = lv::DockSite::holding(frmCarTracker);
            ASSERT_TRUE(site);
            EXPECT_EQ(site->name(), QString::fromLatin1(c.holder));
            EXPECT_EQ(frmCarTracker->MapImage, frmCarTracker->imgWTrack);
        }
        // Both must go before the next pass, so that the next start creates a new map from the
        // place just written.
        CloseWindow();
        delete frmCarTracker.data();
    }
    // Not docked: its own window, shown as the settings say.
    WriteDockPlace(false, QString());
    Show();
    ASSERT_TRUE(frmCarTracker);
    EXPECT_TRUE(frmCarTracker->isWindow());
    EXPECT_TRUE(frmCarTracker->isVisible());
    EXPECT_EQ(frmCarTracker->MapImage, frmCarTracker->imgWTrack);
}

TEST_F(MapWindowDocking, UnDockAndDockMoveTheMapBetweenPanelAndWindow)
{
    TfrmMain* w = Show();
    ASSERT_TRUE(frmCarTracker);
    // The plain pointer is kept through both triggers, so the checks also show that docking moves
    // the existing window instead of making another one.
    TfrmCarTracker* map = frmCarTracker;
    ASSERT_EQ(map->MapImage, w->imgTrackmap);
    EXPECT_EQ(map->mnuDockMap->text(), QStringLiteral("UnDock"));

    // One menu item serves both directions, and its text names what the next click does: UnDock
    // while in the panel, Dock while floating.
    map->mnuDockMap->trigger();
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(map->MapImage, map->imgWTrack);
    EXPECT_EQ(map->mnuDockMap->text(), QStringLiteral("Dock"));
    EXPECT_FALSE(w->pnlTrackMap->isVisible());
    EXPECT_TRUE(map->mnuHideBorders->isVisible());

    map->mnuDockMap->trigger();
    EXPECT_TRUE(map->isHidden());
    EXPECT_EQ(map->MapImage, w->imgTrackmap);
    EXPECT_TRUE(w->pnlTrackMap->isVisible());
    EXPECT_FALSE(map->mnuHideBorders->isVisible());

    // The program's save writes the place and the number of extra windows.
    // "Add Map" stays hidden and disabled from start-up; its handler adds a window.
    QAction* add = w->menus().item(QStringLiteral("mnuAddMap"));
    EXPECT_FALSE(add->isEnabled());
    lv::IniFile ini = ProgramIni();
    // Two windows are added below. The second gets slot 1 and has to pick up this colour from
    // Map_1, so the value must be in the file first.
    ini.writeInteger(QStringLiteral("Map_1"), QStringLiteral("LeaderColor"), 0x0000AA);
    ASSERT_TRUE(ini.updateFile());
    w->AddTrackMapWindow();
    // Triggering a disabled QAction does nothing, so the item is enabled by hand to reach its
    // handler.
    add->setEnabled(true);
    add->trigger();
    ASSERT_EQ(MapWindows.size(), 2);
    TfrmCarTracker* second = MapWindows[1];
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Track Map 1"));
    EXPECT_EQ(second->LeaderColor, 0x0000AA);
    EXPECT_TRUE(second->isVisible());
    // Hidden, then added again: the same window, its settings read again.
    second->hide();
    // The colour is spoiled in memory only. Seeing 0x0000AA again shows that the settings were
    // read from the file once more when the hidden window was reused.
    second->LeaderColor = 0;
    w->AddTrackMapWindow();
    EXPECT_EQ(MapWindows.size(), 2);
    EXPECT_EQ(MapWindows[1], second);
    EXPECT_EQ(second->LeaderColor, 0x0000AA);
    EXPECT_TRUE(second->isVisible());
    w->saveProgramSettings(nullptr);
    const lv::IniFile saved = ProgramIni();
    EXPECT_EQ(saved.readString(QStringLiteral("frmCarTracker"), QStringLiteral("DockSite")), QStringLiteral("pnlTrackMap"));
    // The default of -1 tells a missing key apart from a stored count of 0.
    EXPECT_EQ(saved.readInteger(QStringLiteral("Application"), QStringLiteral("Maps"), -1), 2);
    EXPECT_TRUE(saved.sectionExists(QStringLiteral("Map_1")));
    EXPECT_TRUE(QFileInfo::exists(Folder + QStringLiteral("CarColors.ini")));
}

// The map's floating place across a save made while it is docked in the
// main window's panel: a map that never floated gets a first place below the
// main window's menu on its first "UnDock" after the next start (not the
// desktop's corner over the menus); one that floated where the user put it
// comes back there.
TEST_F(MapWindowDocking, SavedWhileDockedTheMapUndocksAtItsFloatingPlace)
{
    // Stands for leaving and starting the program: both windows are destroyed, so only what was
    // saved in the files can carry over.
    const auto restart = [this] {
        CloseWindow();
        delete frmCarTracker.data();
        return Show();
    };
    TfrmMain* w = Show();
    ASSERT_TRUE(frmCarTracker);
    ASSERT_EQ(frmCarTracker->MapImage, w->imgTrackmap);
    w->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();

    w = restart();
    ASSERT_TRUE(frmCarTracker);
    TfrmCarTracker* map = frmCarTracker;
    map->mnuDockMap->trigger(); // "UnDock"
    ASSERT_TRUE(map->isWindow() && map->isVisible());
    const QRect frame = map->frameGeometry();
    const QWidget* menu = w->menuWidget();
    ASSERT_TRUE(menu);
    // The lower edge of the menu is turned into screen coordinates, because frameGeometry of a
    // top-level window is given in those too.
    const int menuBottom = menu->mapToGlobal(QPoint(0, menu->height())).y();
    EXPECT_NE(frame.topLeft(), QPoint(0, 0));
    EXPECT_GE(frame.top(), menuBottom);
    ASSERT_TRUE(map->screen());
    EXPECT_TRUE(map->screen()->availableGeometry().contains(frame)) << frame.x() << "," << frame.y();

    // Moved by the user, docked again and saved: the next start's "UnDock" puts it there.
    const QRect screen = map->screen()->availableGeometry();
    // A third of the screen in size, placed from the middle, still fits. On a free area of 1920 by
    // 1080 at 0,0 the window is 640 by 360, stands at 960,523 and ends near 1600,883, so there is
    // no need to push it back onto the screen.
    map->resize(screen.width() / 3, screen.height() / 3);
    const QPoint place = screen.topLeft() + QPoint(screen.width() / 2, screen.height() / 2 - 17);
    // For a top-level window, move sets the corner including the frame. The last check therefore
    // compares with frameGeometry, not with geometry.
    map->move(place);
    // Docking comes before the save, so the floating place has to be remembered while the map is
    // not floating.
    map->mnuDockMap->trigger(); // "Dock"
    ASSERT_EQ(map->MapImage, w->imgTrackmap);
    w->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();

    // The restart deletes the window that map points to. From here on only frmCarTracker may be
    // used, which holds the new one.
    restart();
    ASSERT_TRUE(frmCarTracker);
    frmCarTracker->mnuDockMap->trigger();
    ASSERT_TRUE(frmCarTracker->isVisible());
    EXPECT_EQ(frmCarTracker->frameGeometry().topLeft(), place);
}

// The stored 400 ms is deliberately not in effect after the start: interval and timer stay at 100
// until the user loads the settings, and then both have to change together.
TEST_F(MapWindowDocking, AFreshPrimaryMapTicksAt100MsUntilLoadSettings)
{
    WriteDockPlace(true, QStringLiteral("pnlTrackMap"), 400);
    Show();
    ASSERT_TRUE(frmCarTracker);
    EXPECT_EQ(frmCarTracker->RefreshInterval, 100);
    EXPECT_EQ(frmCarTracker->DisplayTimer->interval(), 100u);
    // Replaces the cancelling dialog of the set-up, checks the title and filter it is called with,
    // and picks the program's own ini file.
    MapDialogs.OpenFile = [this](const QString& title, const QString& filter, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Load Settings"));
        EXPECT_EQ(filter, QStringLiteral("Template File|*.ini|All Files|*.*"));
        return std::optional<QString>(Folder + QStringLiteral("lapvane.ini"));
    };
    frmCarTracker->mnuLoadSettings->trigger();
    EXPECT_EQ(frmCarTracker->RefreshInterval, 400);
    EXPECT_EQ(frmCarTracker->DisplayTimer->interval(), 400u);
}

TEST_F(MapWindowDocking, LayoutSaveAndLoadKeepThePrimaryMapAndTheShownExtraMaps)
{
    TfrmMain* w = Show();
    ASSERT_TRUE(frmCarTracker);
    TfrmCarTracker* primary = frmCarTracker;
    primary->Style.TrackColor = 0x112233;
    primary->mnuSpacing->setChecked(true);
    // Two extra maps, the first closed: the shown one goes into the template as "Map_0".
    w->AddTrackMapWindow();
    // Only shown maps go into a template, and they are numbered anew from 0. With slot 0 hidden,
    // the window named Map_1 is written as Map_0 and the count is 1.
    w->AddTrackMapWindow();
    ASSERT_EQ(MapWindows.size(), 2);
    MapWindows[0]->hide();
    MapWindows[1]->LeaderColor = 0x0000AA;
    MapWindows[1]->RegNr1 = QStringLiteral("12");
    const QString file = Folder + QStringLiteral("mine.ini");
    // The function refers to the local file name, so it may only be called while this test is
    // running. The OpenFile function below does the same.
    w->Dialogs.SaveFile = [&file](const QString&, const QString&, const QString&) { return std::optional<QString>(file); };
    w->menus().item(QStringLiteral("mnuSaveTemplate"))->trigger();
    {
        const lv::IniFile saved(file);
        EXPECT_EQ(saved.readInteger(QStringLiteral("TrackMap"), QStringLiteral("TrackColor"), -1), 0x112233);
        EXPECT_TRUE(saved.readBool(QStringLiteral("frmCarTracker"), QStringLiteral("mnuSpacing"), false));
        EXPECT_EQ(saved.readString(QStringLiteral("frmCarTracker"), QStringLiteral("DockSite")), QStringLiteral("pnlTrackMap"));
        EXPECT_EQ(saved.readInteger(QStringLiteral("Application"), QStringLiteral("Maps"), -1), 1);
        EXPECT_EQ(saved.readInteger(QStringLiteral("Map_0"), QStringLiteral("LeaderColor"), -1), 0x0000AA);
        EXPECT_EQ(saved.readString(QStringLiteral("Map_0"), QStringLiteral("RegNr1")), QStringLiteral("12"));
        EXPECT_FALSE(saved.sectionExists(QStringLiteral("Map_1")));
    }
    // The window keeps its own name after writing under the template's number.
    EXPECT_EQ(MapWindows[1]->objectName(), QStringLiteral("Map_1"));

    // Both settings are changed after the save, so that only a real load from the template can
    // bring the old values back.
    primary->Style.TrackColor = 0;
    primary->mnuSpacing->setChecked(false);
    w->Dialogs.OpenFile = [&file](const QString&, const QString&, const QString&) { return std::optional<QString>(file); };
    w->menus().item(QStringLiteral("mnuLoadTemplate"))->trigger();
    // Loading a template keeps the primary map's object and applies the settings to it; only the
    // extra maps are closed and made again.
    EXPECT_EQ(frmCarTracker, primary);
    EXPECT_EQ(primary->Style.TrackColor, 0x112233);
    EXPECT_TRUE(primary->mnuSpacing->isChecked());
    EXPECT_EQ(primary->MapImage, w->imgTrackmap);
    // The extra maps were closed and the shown one reopened in slot 0 with its settings.
    ASSERT_EQ(WindowsOf(QStringLiteral("Map")).size(), 1);
    ASSERT_TRUE(MapWindows.size() >= 1 && MapWindows[0]);
    EXPECT_EQ(WindowsOf(QStringLiteral("Map"))[0], MapWindows[0].data());
    EXPECT_EQ(MapWindows[0]->objectName(), QStringLiteral("Map_0"));
    EXPECT_EQ(MapWindows[0]->LeaderColor, 0x0000AA);
    EXPECT_EQ(MapWindows[0]->RegNr1, QStringLiteral("12"));
    EXPECT_TRUE(MapWindows[0]->isVisible());
    // The list may have shrunk or may keep empty slots. Either is accepted, as long as no old
    // window is left behind slot 0.
    for (qsizetype i = 1; i < MapWindows.size(); ++i)
        EXPECT_FALSE(MapWindows[i]) << i;
    // Closing the old maps did not ask the main window to close.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(MapWindows[0] && MapWindows[0]->isVisible());
}

// File > Save > "Save Settings" writes the primary map's settings as a step of its own,
// which the caption tells, then the extra maps as before.
TEST_F(MapWindowDocking, SaveSettingsTellsThePrimaryMapsStepInTheCaption)
{
    KeepCurrentFolder keep;
    TfrmMain* w = Show();
    ASSERT_TRUE(frmCarTracker);
    frmCarTracker->Style.TrackColor = 0x112233;
    w->AddTrackMapWindow();
    ASSERT_EQ(MapWindows.size(), 1);
    MapWindows[0]->LeaderColor = 0x0000AA;
    QStringList captions;
    // The step captions replace each other during the save, so reading the title afterwards would
    // show only the last one. The signal records them all in order.
    const QMetaObject::Connection watch =
        QObject::connect(w, &QWidget::windowTitleChanged, w, [&captions](const QString& text) { captions << text; });
    w->menus().item(QStringLiteral("mnuSaveSettings"))->trigger();
    // The function writes into the local list, while the window lives on until the tear-down. A
    // title change after the test's end would otherwise reach a list that no longer exists.
    QObject::disconnect(watch);

    const qsizetype saving = captions.indexOf(QRegularExpression(
        QStringLiteral("^Saved Car Color Settings: \\d+\\.\\d{3} \\(\\d+\\.\\d{3}\\)\\. Saving Primary Map Settings\\.$")));
    ASSERT_GE(saving, 0) << captions.join(u'\n').toStdString();
    // The very next caption must report the step as done. If there is none, value returns an empty
    // string, which fails the match instead of reading past the end.
    EXPECT_TRUE(captions.value(saving + 1).contains(QRegularExpression(
        QStringLiteral("^Saved Primary Map Settings: \\d+\\.\\d{3} \\(\\d+\\.\\d{3}\\)\\.$"))))
        << captions.join(u'\n').toStdString();
    // A caption that is not found gives -1, which is not greater than saving either, so this
    // checks both its presence and its order.
    EXPECT_GT(captions.indexOf(QRegularExpression(QStringLiteral("Saved Maps Settings: .*"))), saving);
    const lv::IniFile saved(Folder + QStringLiteral("lapvane.ini"));
    EXPECT_EQ(saved.readInteger(QStringLiteral("TrackMap"), QStringLiteral("TrackColor"), -1), 0x112233);
    EXPECT_EQ(saved.readInteger(QStringLiteral("Map_0"), QStringLiteral("LeaderColor"), -1), 0x0000AA);
    EXPECT_EQ(saved.readInteger(QStringLiteral("Application"), QStringLiteral("Maps"), -1), 1);
}

// ---- mouse ----------------------------------------------------------------------------------------

class MapWindowMouse : public MapTest {
protected:
    // OpenMap comes first, as the track is loaded into the map it provides. The tests then call
    // the mouse and key handlers directly, with points and modifiers of their own, so no real
    // events are needed.
    void SetUp() override
    {
        MapTest::SetUp();
        OpenMap(500, 400);
        ASSERT_TRUE(Map->LoadTrackMapFile(Write(QStringLiteral("Track.csv"), Line(300, 0) + Line(300, 50))));
    }
    void Drag(Qt::KeyboardModifiers keys, QPoint from, QPoint to)
    {
        Map->imgTrackMouseDown(Qt::LeftButton, from);
        Map->MouseMove(keys, to);
        Map->MouseUp(Qt::NoModifier, to);
    }
};

TEST_F(MapWindowMouse, DragsTurnScaleAndMoveTheMap)
{
    // Ctrl: the angle falls with the x step and rises with the y step, tenths.
    Map->View.Angle = 10;
    Map->imgTrackMouseDown(Qt::LeftButton, QPoint(100, 100));
    Map->MouseMove(Qt::ControlModifier, QPoint(130, 120));
    // The x step of +30 takes 3.0 off and the y step of +20 adds 2.0, so 10 becomes 9.
    EXPECT_DOUBLE_EQ(Map->View.Angle, 10 - 3.0 + 2.0);
    Map->MouseUp(Qt::ControlModifier, QPoint(130, 120));
    EXPECT_EQ(Map->MouseDownX, -1);

    // Alt moves only without "Auto resize".
    const int x0 = Map->View.OffsetX;
    const int y0 = Map->View.OffsetY;
    Map->imgTrackMouseDown(Qt::LeftButton, QPoint(50, 50));
    Map->MouseMove(Qt::AltModifier, QPoint(60, 45));
    EXPECT_EQ(Map->View.OffsetX, x0);
    Map->mnuAutoresize->setChecked(false);
    // Steps count from the previous move, not from the press. The ignored move to 60,45 still
    // became the reference, so going to 70,40 shifts by 10 and not by 20. The y offset runs
    // against the screen: 5 pixels up raise it by 5.
    Map->MouseMove(Qt::AltModifier, QPoint(70, 40));
    EXPECT_EQ(Map->View.OffsetX, x0 + 10);
    EXPECT_EQ(Map->View.OffsetY, y0 + 5);
    // The release adds the step since the last move.
    Map->MouseUp(Qt::NoModifier, QPoint(72, 40));
    // The release came without Alt, yet its 2 pixels count as a move: the kind of drag is the one
    // set by the last move, not by the keys held at the release.
    EXPECT_EQ(Map->View.OffsetX, x0 + 12);

    // Shift scales (thousandths) without "Auto resize".
    const double scale = Map->View.Scale;
    Map->imgTrackMouseDown(Qt::LeftButton, QPoint(0, 0));
    Map->MouseMove(Qt::ShiftModifier, QPoint(10, 30));
    // The x step of 10 lowers the scale by 0.010 and the y step of 30 raises it by 0.030. Auto
    // resize is still off from the step above, which scaling needs.
    EXPECT_NEAR(Map->View.Scale, scale - 0.010 + 0.030, 1e-9);
}

TEST_F(MapWindowMouse, DoubleClicksTurnToTheNext45AndShiftReleaseResetsLabels)
{
    struct Case {
        double from;
        std::vector<double> turns;
    };
    // The turn goes to the next multiple of 45 strictly above the angle, so 45 itself moves on to
    // 90 while 44.9 only reaches 45. From 350 the next one is 360, which is stored as 0.
    for (const Case& c : {Case{0, {45, 90, 135, 180, 225}}, Case{350, {0}}, Case{44.9, {45}}}) {
        Map->View.Angle = c.from;
        for (double expected : c.turns) {
            Map->imgTrackDblClick();
            EXPECT_DOUBLE_EQ(Map->View.Angle, expected) << c.from;
        }
    }

    // A section label and a time line label get places other than 0, so that the reset to 0 by the
    // release with Shift can be seen.
    TSectionData s;
    s.Name = QStringLiteral("S1");
    s.X = 40;
    s.Y = 50;
    LiveTrackData.Sections.append(s);
    TTimeLine line;
    line.Name = QStringLiteral("SF");
    line.TempLocationX = 7;
    line.TempLocationY = 8;
    LiveTrackData.TimeLines.append(line);
    Map->imgTrackMouseDown(Qt::RightButton, QPoint(5, 5));
    Map->MouseUp(Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(LiveTrackData.Sections[0].X, 0);
    EXPECT_EQ(LiveTrackData.Sections[0].Y, 0);
    EXPECT_EQ(LiveTrackData.TimeLines[0].TempLocationX, 0);
    EXPECT_EQ(LiveTrackData.TimeLines[0].TempLocationY, 0);
    // Shift alone must not show a message; this also makes sure that the one counted below comes
    // from Shift with Ctrl.
    EXPECT_TRUE(Messages.isEmpty());

    // Shift and Ctrl: the GPS position of the point, ten decimals.
    Map->imgTrackMouseDown(Qt::RightButton, QPoint(5, 5));
    Map->MouseUp(Qt::ShiftModifier | Qt::ControlModifier, QPoint(5, 5));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith(QStringLiteral("Longitude:"))) << Messages[0].toStdString();
    EXPECT_TRUE(Messages[0].contains(QRegularExpression(QStringLiteral(" Latitude:-?\\d+\\.\\d{10}$"))))
        << Messages[0].toStdString();
}

TEST_F(MapWindowMouse, KeysToggleTheirItemsAndTransparencyIsStoredAsAlpha)
{
    // The handler returns true for a key it used and false for one it leaves alone, as Ctrl+X
    // below. Ctrl is what separates the two Alt+G items.
    EXPECT_TRUE(Map->imgWTrackKeyDown(Qt::Key_G, Qt::AltModifier));
    EXPECT_TRUE(Map->mnuGPS->isChecked());
    EXPECT_TRUE(Map->imgWTrackKeyDown(Qt::Key_G, Qt::AltModifier | Qt::ControlModifier));
    EXPECT_TRUE(Map->mnuGPSAllCars->isChecked());
    EXPECT_TRUE(Map->imgWTrackKeyDown(Qt::Key_T, Qt::AltModifier));
    EXPECT_TRUE(Map->mnuHighlightTeamCars->isChecked());
    EXPECT_TRUE(Map->imgWTrackKeyDown(Qt::Key_S, Qt::ControlModifier));
    EXPECT_TRUE(Map->mnuSideBySide->isChecked());
    EXPECT_FALSE(Map->imgWTrackKeyDown(Qt::Key_X, Qt::ControlModifier));

    // The percentage is scaled to 0..255 and rounded: 50 gives 127.5, stored as 128. The text abc
    // is no number and has to leave 255, which is also the value set by the 100 before it, so the
    // order of the answers matters.
    for (const auto& [answer, alpha] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("50"), 128}, {QStringLiteral("100"), 255}, {QStringLiteral("abc"), 255}}) {
        // The answer is copied into the function under a name of its own, because before C++20 a
        // lambda cannot capture a structured binding directly.
        MapDialogs.InputText = [text = answer](const QString& caption, const QString& prompt, const QString&) {
            EXPECT_EQ(caption, QStringLiteral("Set Transparency"));
            EXPECT_EQ(prompt, QStringLiteral("Transparency (0..100%)"));
            return std::optional<QString>(text);
        };
        Map->mnuTransparency->trigger();
        EXPECT_EQ(Map->AlphaBlendValue, alpha) << answer.toStdString();
    }

    // "Save" > "Image": a PNG when the name says so.
    MapDialogs.SaveFile = [this](const QString&, const QString& filter, const QString& ext) {
        EXPECT_EQ(filter, QStringLiteral("Bitmap|*.bmp;*.png|All Files|*.*"));
        EXPECT_EQ(ext, QStringLiteral("bmp"));
        return std::optional<QString>(Folder + QStringLiteral("shot.png"));
    };
    Map->mnuSaveBitmap->trigger();
    QFile shot(Folder + QStringLiteral("shot.png"));
    ASSERT_TRUE(shot.open(QIODevice::ReadOnly));
    // Looks at the content and not just the name: a PNG file starts with these bytes, so a bitmap
    // saved under a .png name would fail here.
    EXPECT_TRUE(shot.read(8).startsWith("\x89PNG"));
}

} // namespace
