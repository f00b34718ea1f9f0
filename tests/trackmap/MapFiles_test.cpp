// Map files: the CSV lines, the padding to 3k + 1 points, the file-name rules,
// the archive, the circle track and the load's failures.

#include "FileDialogPick.h"
#include "MapFixture.h"

#include "model/DefaultLap.h"
#include "platform/SVATimer.h"
#include "platform/Zip.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapLoad.h"
#include "util/DecimalSeparatorGuard.h"
#include "util/IniFile.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QCoreApplication>

namespace {

// Checks how map files become the outline and pit lane points, from single CSV lines and list
// padding up to whole loads and the map window's own menu items. The fixture tests write small
// CSV, INI or zip files, load them and read the shared state the load fills, such as TrackPoints,
// PitLanePoints and TrackMapFileName. The plain tests that change such state clear it again at
// their end. Most dialogs are answered by lambdas put into MapDialogs before an item is triggered,
// and Messages collects what the user would have been told.
TEST(MapFilesPadding, PadsToThreeKPlusOneFromLastDistanceAndTheFirstOrThePitLanesLastPoint)
{
    struct Case {
        int points;
        size_t padded;
    };
    // A chain of cubic curves needs one start point and three more for each curve, hence 3k + 1.
    // So 5 points grow to 7 and 2 grow to 4, while 4 and 1 fit already. An empty list stays empty,
    // as there is no point to repeat.
    for (const Case c : {Case{5, 7}, Case{4, 4}, Case{1, 1}, Case{2, 4}, Case{0, 0}}) {
        TTrackPointList list;
        // Distance, X and Y differ from point to point, so a padded point shows which one it was
        // copied from.
        for (int i = 0; i < c.points; ++i)
            list.push_back({double(i) + 0.5, 100.0 + i, 200.0 + i, 0, false});
        TTrackPointList pit = list;
        PadToBezierLength(list);
        PadToBezierLength(pit, TBezierPad::PitLane);
        // Both sizes are asserted before the loop, which indexes the two lists with the same i.
        ASSERT_EQ(list.size(), c.padded) << c.points;
        ASSERT_EQ(pit.size(), c.padded) << c.points;
        // With 5 points, indexes 5 and 6 are the padding. Both lists repeat the last distance,
        // 4.5, but the outline goes back to its first X, 100, and the pit lane stays at its last
        // X, 104. For 4, 1 and 0 points the loop has nothing to check.
        for (size_t i = size_t(c.points); i < list.size(); ++i) {
            EXPECT_EQ(list[i].LapDistance, c.points - 1 + 0.5);
            EXPECT_EQ(list[i].X, 100.0);
            EXPECT_EQ(list[i].Y, 200.0);
            EXPECT_EQ(pit[i].LapDistance, c.points - 1 + 0.5);
            EXPECT_EQ(pit[i].X, 100.0 + c.points - 1);
            EXPECT_EQ(pit[i].Y, 200.0 + c.points - 1);
        }
    }
}

// A line needs at least four fields, with numbers in the three after the first. On an outline line
// a fifth field must be a number too, and a sixth marks a shape point only when it is exactly "T".
// A pit line ignores whatever follows the fourth field, so the same "x" that spoils an outline
// line passes there. A quoted comma does not split a field.
TEST(MapFilesLine, FieldsOfOutlineAndPitLines)
{
    struct Case {
        const char* line;
        bool pit;
        bool ok;
        double distance, x, y, value;
        bool shape;
    };
    const Case cases[] = {
        {"0,12.5,100,200,7,T", false, true, 12.5, 100, 200, 7, true},
        {"0,12.5,100,200,7,t", false, true, 12.5, 100, 200, 7, false},
        {"0,12.5,100,200,7,T ", false, true, 12.5, 100, 200, 7, false}, // fields are not trimmed
        {"0,12.5,100,200,7,T", true, true, 12.5, 100, 200, 0, false},  // the pit lane keeps fields 2 to 4
        {"0,12.5,100,200", false, true, 12.5, 100, 200, 0, false},
        {"\"a,b\",1,2,3", false, true, 1, 2, 3, 0, false},
        {"0,12.5,100", false, false, 0, 0, 0, 0, false},
        {"0,x,100,200", false, false, 0, 0, 0, 0, false},
        {"0,1,2,3,x", false, false, 0, 0, 0, 0, false},
        {"0,1,2,3,x", true, true, 1, 2, 3, 0, false},
    };
    for (const Case& c : cases) {
        TTrackArray p;
        ASSERT_EQ(ParseMapLine(QString::fromLatin1(c.line), c.pit, p), c.ok) << c.line;
        // What a rejected line leaves in the point is not part of the contract checked here.
        if (!c.ok)
            continue;
        EXPECT_EQ(p.LapDistance, c.distance) << c.line;
        EXPECT_EQ(p.X, c.x) << c.line;
        EXPECT_EQ(p.Y, c.y) << c.line;
        EXPECT_EQ(p.Value, c.value) << c.line;
        EXPECT_EQ(p.ShapePoint, c.shape) << c.line;
    }
}

TEST(MapFilesLine, PointDecimalsUnderACommaLocale)
{
    // The guard holds the comma as decimal separator until the end of the test. Map files are
    // written with a point whatever the user's locale is, so the parser must not follow the
    // separator in force.
    DecimalSeparatorGuard comma(QLatin1Char(','));
    TTrackArray p;
    ASSERT_TRUE(ParseMapLine(QStringLiteral("0,12.5,100.25,200"), false, p));
    EXPECT_EQ(p.LapDistance, 12.5);
    EXPECT_EQ(p.X, 100.25);
}

// The suffix goes in before the extension, and taking it off removes one "_Pit" at most, so a
// track whose own name ends in "_Pit" keeps it.
TEST(MapFilesNames, PitAndIniNames)
{
    EXPECT_EQ(PitMapFileName(QStringLiteral("/m/Track.csv")), QStringLiteral("/m/Track_Pit.csv"));
    EXPECT_EQ(WithoutPitSuffix(QStringLiteral("/m/Track_Pit.csv")), QStringLiteral("/m/Track.csv"));
    EXPECT_EQ(WithoutPitSuffix(QStringLiteral("/m/Track_Pit_Pit.csv")), QStringLiteral("/m/Track_Pit.csv"));
    // Outline and pit lane share one INI file, so either name must lead to it.
    for (const char* map : {"/m/Track.csv", "/m/Track_Pit.csv"}) {
        TrackMapFileName = QString::fromLatin1(map);
        EXPECT_EQ(TrackIniFileName(), QStringLiteral("/m/Track.ini")) << map;
    }
    // The name is a global that later tests would otherwise find set.
    TrackMapFileName.clear();
}

// The circle gets one point for each whole metre of lap: 2.5 miles are 4023.36 m, hence 4023
// points.
TEST(MapFilesCircle, PointsAndRadii)
{
    BuildCircleTrack(2.5);
    ASSERT_EQ(CircleTrackPoints.size(), 4023u); // Round(4023.36)
    ASSERT_EQ(CirclePitLanePoints.size(), 4023u);
    // The radius follows from the circumference: 4023.36 / (2 * pi) is about 640.3 m. The lap
    // starts at the left end of the circle, at (-r, 0), and the pit lane is a circle of 0.8 times
    // that radius.
    const double r = 2.5 * 1609.344 / (2 * M_PI);
    EXPECT_NEAR(CircleTrackPoints[0].X, -r, 1e-9);
    EXPECT_NEAR(CircleTrackPoints[0].Y, 0, 1e-9);
    EXPECT_NEAR(CirclePitLanePoints[0].X, -0.8 * r, 1e-9);
    EXPECT_EQ(CircleTrackPoints[100].LapDistance, 100);
    EXPECT_NEAR(std::hypot(CircleTrackPoints[1000].X, CircleTrackPoints[1000].Y), r, 1e-9);
    // Empties the shared lists, so that the circle does not reach the next test.
    ResetTrackMapState();
}

class MapFilesLoad : public MapTest {};

TEST_F(MapFilesLoad, OutlinePitLaneAndLastLine)
{
    // The last line has no line break: it is a point too.
    const QString outline = Write(QStringLiteral("Track.csv"), QStringLiteral("0,0,0,0\n\n0,1,10,0\n0,2,20,0\n0,3,30,0\n0,4,40,0"));
    Write(QStringLiteral("Track_Pit.csv"), QStringLiteral("0,0,5,5\n0,1,6,6\n"));
    TMapView view;
    // The pit lane's file is the one picked, yet the outline beside it is loaded and its name is
    // the one remembered.
    ASSERT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Track_Pit.csv")), TMapLoadResult::Loaded);
    EXPECT_EQ(TrackMapFileName, outline);
    ASSERT_EQ(TrackPoints.size(), 7u);
    EXPECT_EQ(TrackPoints[4].X, 40);
    EXPECT_EQ(TrackPoints[6].LapDistance, 4);
    EXPECT_EQ(TrackPoints[6].X, 0);
    // The pit lane is padded with its own last point: no line back to its entry.
    ASSERT_EQ(PitLanePoints.size(), 4u);
    EXPECT_EQ(PitLanePoints[1].X, 6);
    EXPECT_EQ(PitLanePoints[3].X, 6);
    EXPECT_EQ(PitLanePoints[3].Y, 6);
    EXPECT_EQ(PitLanePoints[3].LapDistance, 1);
    // After a load the feed rebuilds the definition.
    EXPECT_EQ(LiveTrackData.TrackRecordText, QStringLiteral("X"));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
}

// Picking the INI leads to the CSV of the same name. No "_Pit" file is written here, so the
// outline's points also serve as the pit lane.
TEST_F(MapFilesLoad, IniChosenLoadsOutlineAndOutlineIsItsOwnPitLane)
{
    Write(QStringLiteral("Track.csv"), Line(4));
    Write(QStringLiteral("Track.ini"), QStringLiteral("[Track]\nControlLine=SF\n"));
    TMapView view;
    ASSERT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Track.ini")), TMapLoadResult::Loaded);
    EXPECT_EQ(TrackMapFileName, Folder + QStringLiteral("Track.csv"));
    ASSERT_EQ(PitLanePoints.size(), 4u);
    EXPECT_EQ(PitLanePoints[3].X, 30);
}

TEST_F(MapFilesLoad, BadLinesNamedByTheirCountAmongNonEmptyLines)
{
    // A bad outline leaves the map loaded before it as it was.
    const QString good = Write(QStringLiteral("Good.csv"), Line(7));
    TMapView view;
    ASSERT_EQ(LoadMapFiles(view, good), TMapLoadResult::Loaded);
    // No window works out screen points in this test. The list is given a size by hand, so that
    // the check below can tell whether a failed load touched the view.
    view.PitScreenPoints.resize(7);
    // The bad line is the fifth in the file but the third that is not empty, and the message must
    // say 3.
    Write(QStringLiteral("Track.csv"), QStringLiteral("0,0,0,0\n\n\n0,1,1,1\n0,x,2,2\n"));
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Track.csv")), TMapLoadResult::Failed);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("error in trackmap:") + Folder + QStringLiteral("Track.csv on line 3"));
    // The file name, both point lists and the view belong together. Replacing just some of them on
    // a failure would leave a map drawn from two files.
    EXPECT_EQ(TrackMapFileName, good);
    EXPECT_EQ(TrackPoints.size(), 7u);
    EXPECT_EQ(PitLanePoints.size(), 7u);
    EXPECT_EQ(view.PitScreenPoints.size(), 7u);

    Messages.clear();
    // Now the outline is good and the pit lane breaks on its second line, which has two fields
    // instead of four. By then the outline has been taken over, so unlike above the old map does
    // not come back.
    Write(QStringLiteral("Track.csv"), Line(4));
    Write(QStringLiteral("Track_Pit.csv"), QStringLiteral("0,0,0,0\n0,1\n"));
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Track.csv")), TMapLoadResult::Failed);
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], QStringLiteral("error in Pitmap:") + Folder + QStringLiteral("Track.csv on line 2"));
    EXPECT_EQ(TrackPoints.size(), 4u); // the outline stays
    // The one point read before the bad line.
    EXPECT_EQ(PitLanePoints.size(), 1u);
}

// A file that exists but holds no points is Failed, while one that does not exist is Missing. The
// two results are kept apart so that a caller can treat them differently.
TEST_F(MapFilesLoad, EmptyMissingAndUnsafeArchivesFailCleanly)
{
    TMapView view;
    Write(QStringLiteral("Empty.csv"), QStringLiteral("\n\n"));
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Empty.csv")), TMapLoadResult::Failed);
    EXPECT_TRUE(TrackPoints.empty());
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("None.csv")), TMapLoadResult::Missing);

    // The archive's entry climbs one folder up from MapPath, which would put x.csv straight into
    // Folder. That is why the file is looked for there after the load.
    MapPath = Folder + QStringLiteral("maps/");
    QDir().mkpath(MapPath);
    ASSERT_TRUE(lv::writeZipArchive(Folder + QStringLiteral("Evil.zip"),
                                    {{QStringLiteral("../x.csv"), Line(4).toUtf8(), false}}));
    // Clears the messages of the loads above, so that the count below belongs to this archive
    // alone.
    Messages.clear();
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Evil.zip")), TMapLoadResult::Failed);
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("x.csv")));
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_TRUE(TrackPoints.empty());

    // This archive can be read but holds no CSV, which has a message of its own.
    ASSERT_TRUE(lv::writeZipArchive(Folder + QStringLiteral("NoMap.zip"), {{QStringLiteral("a.txt"), "x", false}}));
    Messages.clear();
    EXPECT_EQ(LoadMapFiles(view, Folder + QStringLiteral("NoMap.zip")), TMapLoadResult::Failed);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("No mapfile in archive. Please select another file.")});
}

TEST_F(MapFilesLoad, ArchiveUnpacksIntoMapPath)
{
    MapPath = Folder + QStringLiteral("maps/");
    QDir().mkpath(MapPath);
    // The map is not the first entry, so the load has to look past the text file to find it.
    ASSERT_TRUE(lv::writeZipArchive(Folder + QStringLiteral("Oval.zip"),
                                    {{QStringLiteral("readme.txt"), "x", false},
                                     {QStringLiteral("Oval.csv"), Line(7).toUtf8(), false},
                                     {QStringLiteral("Oval_Pit.csv"), Line(4, 5).toUtf8(), false}}));
    TMapView view;
    ASSERT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Oval.zip")), TMapLoadResult::Loaded);
    // The remembered name is the unpacked file's, not the archive's.
    EXPECT_EQ(TrackMapFileName, MapPath + QStringLiteral("Oval.csv"));
    EXPECT_EQ(TrackPoints.size(), 7u);
    ASSERT_EQ(PitLanePoints.size(), 4u);
    // Y is 5 in the pit file's lines, which shows that the pit lane was not taken from the
    // outline.
    EXPECT_EQ(PitLanePoints[0].Y, 5);

    // Files in a folder of the archive are loaded from there; loading again replaces them in place.
    ASSERT_TRUE(lv::writeZipArchive(Folder + QStringLiteral("Road.zip"),
                                    {{QStringLiteral("Road/Road.csv"), Line(4).toUtf8(), false}}));
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(LoadMapFiles(view, Folder + QStringLiteral("Road.zip")), TMapLoadResult::Loaded);
        EXPECT_EQ(TrackMapFileName, MapPath + QStringLiteral("Road/Road.csv"));
        EXPECT_EQ(TrackPoints.size(), 4u);
    }
    // A single file after two loads: the second one overwrote it and left no copy under another
    // name.
    EXPECT_EQ(QDir(MapPath + QStringLiteral("Road")).entryList(QDir::Files), QStringList{QStringLiteral("Road.csv")});
}

} // namespace

namespace {

// "Load Track Map" and "Circle Track" through the map window's own items.
class MapFilesWindow : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        OpenMap(500, 400);
    }
};

TEST_F(MapFilesWindow, LoadTrackMapRemembersTheFileAndItsFolder)
{
    // Ten generated points and one more line make 11, which are padded to 13.
    const QString outline = Write(QStringLiteral("maps/Oval.csv"), Line(10, 3) + QStringLiteral("0,10,50,80\n"));
    // The hook checks what the dialog would have shown and then answers as if the user had picked
    // the file.
    MapDialogs.OpenFile = [&](const QString& title, const QString& filter, const QString& folder, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Load Track Map"));
        EXPECT_EQ(filter, QStringLiteral("Map File|*.csv;*.zip|All Files|*.*"));
        EXPECT_EQ(folder, ProgramFolder); // no map folder yet
        return std::optional<QString>(outline);
    };
    Map->mnuLoadMap->trigger();
    EXPECT_EQ(TrackMapFileName, outline);
    EXPECT_EQ(MapPath, Folder + QStringLiteral("maps/"));
    EXPECT_EQ(TrackPoints.size(), 13u);
    // Loading through the window also works out the screen points, which a bare LoadMapFiles
    // leaves to its caller.
    EXPECT_FALSE(Map->View.TrackScreenPoints.empty());
    EXPECT_FALSE(Map->Drawing);
    // The settings are read back from the file, so this shows that they were written and not
    // merely held in memory. Name and folder are stored under separate keys.
    const lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    EXPECT_EQ(ini.readString(QStringLiteral("TrackMap"), QStringLiteral("filename")), QStringLiteral("Oval.csv"));
    EXPECT_EQ(ini.readString(QStringLiteral("TrackMap"), QStringLiteral("Path")), MapPath);
    EXPECT_EQ(StoredMapPath(), MapPath);
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
}

// The map's real open dialogs, as a user meets them: each offers its file types
// one by one (and "All Files"), lists the files of its first type, and takes the
// one clicked.
TEST_F(MapFilesWindow, OpenDialogsListTheirFilesAndTakeTheOneClicked)
{
    // An empty hook lets the program's real dialogs come up.
    MapDialogs.OpenFile = {};
    const QString outline = Write(QStringLiteral("Oval.csv"), Line(10, 3) + QStringLiteral("0,10,50,80\n"));
    Write(QStringLiteral("notes.txt"), QStringLiteral("not a map\n"));
    {
        // The picker has to exist before the trigger, because the trigger does not return until
        // the dialog is closed. Its timer fires inside the dialog's own event loop, and the block
        // ends its life before the next dialog opens.
        TFileDialogPick user(QStringLiteral("Oval.csv"));
        Map->mnuLoadMap->trigger();
        EXPECT_TRUE(user.Picked) << user.Listed.join(u'|').toStdString();
        EXPECT_EQ(user.Title, QStringLiteral("Load Track Map"));
        EXPECT_EQ(user.Types.join(u'|'), QStringLiteral("Map File (*.csv *.zip)|All Files (*.*)"));
        // The text file lies in the same folder, so its absence shows that the first file type
        // really filters the list.
        EXPECT_FALSE(user.Listed.contains(QStringLiteral("notes.txt")));
    }
    EXPECT_EQ(TrackMapFileName, outline);
    EXPECT_EQ(TrackPoints.size(), 13u);

    // "Load Settings": a template file other than the program's own.
    lv::IniFile race(Folder + QStringLiteral("race.ini"));
    race.writeInteger(QStringLiteral("TrackMap"), QStringLiteral("RefreshInterval"), 400);
    // Values are written to the file here; until then the dialog would have nothing to list.
    ASSERT_TRUE(race.updateFile());
    {
        TFileDialogPick user(QStringLiteral("race.ini"));
        Map->mnuLoadSettings->trigger();
        EXPECT_TRUE(user.Picked) << user.Listed.join(u'|').toStdString();
        EXPECT_EQ(user.Title, QStringLiteral("Load Settings"));
        EXPECT_EQ(user.Types.join(u'|'), QStringLiteral("Template File (*.ini)|All Files (*.*)"));
        EXPECT_FALSE(user.Listed.contains(QStringLiteral("Oval.csv")));
    }
    EXPECT_EQ(Map->RefreshInterval, 400);

    // Background > "Image".
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(Folder + QStringLiteral("ground.bmp"), "BMP"));
    {
        TFileDialogPick user(QStringLiteral("ground.bmp"));
        Map->menus().item("mnuBackgroundImage")->trigger();
        EXPECT_TRUE(user.Picked) << user.Listed.join(u'|').toStdString();
        EXPECT_EQ(user.Title, QStringLiteral("Image"));
        EXPECT_EQ(user.Types.join(u'|'), QStringLiteral("Image Files (*.bmp *.jpg *.gif)|All Files (*.*)"));
        EXPECT_FALSE(user.Listed.contains(QStringLiteral("race.ini")));
    }
    EXPECT_EQ(Map->Style.BackgroundBitmap.size(), QSize(20, 10));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
}

// A wrong file picked in "Load Track Map" gets one message, and the map
// shown, its file, its folder and the settings stay as they were. An archive
// without a map says so and asks again.
TEST_F(MapFilesWindow, AWrongMapFileKeepsTheMapShown)
{
    const QString good = Write(QStringLiteral("maps/Oval.csv"), Line(10, 3) + QStringLiteral("0,10,50,80\n"));
    // The replies are used up one by one, and an empty list means that the dialog is cancelled.
    // The hook holds the list by reference, so each case below can refill it.
    QStringList answers {good};
    MapDialogs.OpenFile = [&](const QString&, const QString&, const QString&, const QString&) {
        return answers.isEmpty() ? std::optional<QString>() : std::optional<QString>(answers.takeFirst());
    };
    Map->mnuLoadMap->trigger();
    ASSERT_EQ(TrackPoints.size(), 13u);
    // Kept for comparison, since the loads below work on the same global lists.
    const TTrackPointList outline = TrackPoints;
    const TTrackPointList pitLane = PitLanePoints;
    // The whole text of the settings is kept, so a change to any key is noticed, not just to the
    // map's own.
    const QString settings = lv::IniFile(SettingsBaseName + QStringLiteral(".ini")).toString();

    // The heading has two fields instead of four, so the very first line is the bad one.
    const QString text = Write(QStringLiteral("x.csv"), QStringLiteral("Lap,Time\n12,1:31.2\n"));
    const QString empty = Write(QStringLiteral("empty.csv"), QString());
    ASSERT_TRUE(lv::writeZipArchive(Folder + QStringLiteral("nomap.zip"), {{QStringLiteral("a.txt"), "x", false}}));
    const QString noMap = Folder + QStringLiteral("nomap.zip");
    const QString noMapText = QStringLiteral("No mapfile in archive. Please select another file.");
    struct Case {
        QStringList picked;
        QStringList messages;
    };
    // An archive without a map opens the dialog again. In the third case the replies have run out,
    // which cancels it; in the fourth the second reply is the text file, so two messages come in
    // that order.
    const Case cases[] = {
        {{text}, {QStringLiteral("error in trackmap:") + text + QStringLiteral(" on line 1")}},
        {{empty}, {QStringLiteral("No track outline in map file:") + empty}},
        {{noMap}, {noMapText}},                                      // then cancelled
        {{noMap, text}, {noMapText, QStringLiteral("error in trackmap:") + text + QStringLiteral(" on line 1")}},
    };
    for (const Case& c : cases) {
        Messages.clear();
        answers = c.picked;
        Map->mnuLoadMap->trigger();
        const std::string what = c.picked.join(u'|').toStdString();
        EXPECT_EQ(Messages, c.messages) << what;
        EXPECT_EQ(TrackMapFileName, good) << what;
        EXPECT_EQ(MapPath, Folder + QStringLiteral("maps/")) << what;
        EXPECT_EQ(TrackPoints.size(), outline.size()) << what;
        // The sizes are compared first because std::equal takes its length from outline alone and
        // would read past the end of a shorter TrackPoints.
        EXPECT_TRUE(TrackPoints.size() == outline.size()
                    && std::equal(outline.begin(), outline.end(), TrackPoints.begin(),
                                  [](const TTrackArray& a, const TTrackArray& b) { return a.X == b.X && a.Y == b.Y; }))
            << what;
        EXPECT_EQ(PitLanePoints.size(), pitLane.size()) << what;
        // The view's screen points have to match the lists they were made from, so they are
        // checked along with them.
        EXPECT_EQ(Map->View.PitScreenPoints.size(), pitLane.size()) << what;
        EXPECT_EQ(Map->View.TrackScreenPoints.size(), outline.size()) << what;
        EXPECT_EQ(lv::IniFile(SettingsBaseName + QStringLiteral(".ini")).toString(), settings) << what;
    }
}

TEST_F(MapFilesWindow, CircleTrackWithAnUnreadableLength)
{
    MapDialogs.InputText = [](const QString& caption, const QString& prompt, const QString& text) {
        EXPECT_EQ(caption, QStringLiteral("Track length in miles"));
        EXPECT_EQ(prompt, QStringLiteral("Track length in miles"));
        EXPECT_EQ(text, QStringLiteral("1.000"));
        // Text that is not a number leaves the suggested length of 1 mile in force: 1609.344 m,
        // and so 1609 points. No message is expected to stop the command.
        return std::optional<QString>(QStringLiteral("abc"));
    };
    Map->mnuCircleTrack->trigger();
    EXPECT_TRUE(Map->mnuCounterClockwise->isVisible());
    EXPECT_EQ(LiveTrackData.TrackLength, 1.0);
    EXPECT_EQ(CircleTrackPoints.size(), 1609u);
    EXPECT_EQ(Map->View.TrackScreenPoints.size(), 1609u);
}

TEST_F(MapFilesWindow, AZipMapWithItsFilesInAFolderLoadsAndReplacesThemInPlace)
{
    // The pit lane has 5 points: padded with its own last point, not its entry.
    const QString zip = Folder + QStringLiteral("maps/Oval.zip");
    // The folder has to exist before the archive can be written into it.
    QDir().mkpath(Folder + QStringLiteral("maps"));
    // The outline's 10 points are 3 * 3 + 1 and need no padding; the pit lane's 5 grow to 7.
    ASSERT_TRUE(lv::writeZipArchive(zip, {{QStringLiteral("Oval/Oval.csv"), Line(10).toUtf8(), false},
                                          {QStringLiteral("Oval/Oval_Pit.csv"), Line(5, 20).toUtf8(), false}}));
    MapDialogs.OpenFile = [&](const QString&, const QString&, const QString&, const QString&) { return std::optional<QString>(zip); };
    const QDir maps(Folder + QStringLiteral("maps"));
    // The second pass meets the files unpacked by the first, which is the case where they have to
    // be replaced.
    for (int load = 0; load < 2; ++load) {
        Map->mnuLoadMap->trigger();
        EXPECT_EQ(TrackMapFileName, Folder + QStringLiteral("maps/Oval/Oval.csv"));
        EXPECT_EQ(TrackPoints.size(), 10u);
        ASSERT_EQ(PitLanePoints.size(), 7u);
        EXPECT_EQ(PitLanePoints[6].X, 40);
        EXPECT_EQ(PitLanePoints[6].Y, 20);
        ASSERT_EQ(Map->View.PitScreenPoints.size(), 7u);
        // Index 4 is the pit lane's last real point and index 0 its entry. Padding with the entry
        // would draw a line back across the map.
        EXPECT_EQ(Map->View.PitScreenPoints[6], Map->View.PitScreenPoints[4]);
        EXPECT_NE(Map->View.PitScreenPoints[6], Map->View.PitScreenPoints[0]);
        // No dated copies of the files it replaced.
        EXPECT_EQ(maps.entryList(QDir::Files), QStringList{QStringLiteral("Oval.zip")});
        EXPECT_EQ(QDir(maps.filePath(QStringLiteral("Oval"))).entryList(QDir::Files),
                  (QStringList{QStringLiteral("Oval.csv"), QStringLiteral("Oval_Pit.csv")}));
        EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
    }
    // The settings name the map where it was unpacked.
    const lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    // Path and name are joined without a separator, so the stored path has to end with one.
    EXPECT_EQ(ini.readString(QStringLiteral("TrackMap"), QStringLiteral("Path")) + ini.readString(QStringLiteral("TrackMap"), QStringLiteral("filename")),
              TrackMapFileName);
}

TEST_F(MapFilesWindow, ARefreshIntervalOfZeroOrLessIsAHundredMilliseconds)
{
    // An interval of zero or less would leave the timer without a usable pause, so both such
    // answers end at 100, while 250 is taken as it is.
    for (const char* answer : {"0", "-20", "250"}) {
        MapDialogs.InputText = [&](const QString&, const QString&, const QString&) {
            return std::optional<QString>(QString::fromLatin1(answer));
        };
        Map->mnuRefreshInterval->trigger();
        const int expected = std::string(answer) == "250" ? 250 : 100;
        EXPECT_EQ(Map->RefreshInterval, expected) << answer;
        // The interval lives in three places, the field, the running timer and the menu text, and
        // a change has to reach them all.
        EXPECT_EQ(Map->DisplayTimer->interval(), quint32(expected)) << answer;
        EXPECT_EQ(Map->mnuRefreshInterval->text(), QStringLiteral("Refresh (%1 ms)").arg(expected));
    }
}

TEST_F(MapFilesWindow, ACircleTrackOnlyWhenCheckedAndNoLongerThanTheLongestLap)
{
    Write(QStringLiteral("maps/Big.csv"), Line(10));
    // At a point per metre, 99999 miles would take about 161 million points, so the length of the
    // circle has to be limited.
    const QString ini = Write(QStringLiteral("maps/Big.ini"), QStringLiteral("[Track]\nLength=99999\n"));
    MapDialogs.OpenFile = [&](const QString&, const QString&, const QString&, const QString&) { return std::optional<QString>(ini); };
    Map->mnuLoadMap->trigger();
    // The length itself is kept as the file gives it; the limit applies to the points built from
    // it.
    EXPECT_EQ(LiveTrackData.TrackLength, 99999.0);
    // The item is not checked yet, so loading a map with a length builds no circle.
    EXPECT_TRUE(CircleTrackPoints.empty());
    EXPECT_TRUE(CirclePitLanePoints.empty());
    Map->mnuCircleTrack->trigger();
    ASSERT_TRUE(Map->mnuCircleTrack->isChecked());
    EXPECT_EQ(CircleTrackPoints.size(), size_t(LongestCircleTrackMetres));
    EXPECT_EQ(CirclePitLanePoints.size(), size_t(LongestCircleTrackMetres));
    EXPECT_EQ(Map->View.TrackScreenPoints.size(), size_t(LongestCircleTrackMetres));
    // Unchecked, the circle stays for the windows that may show it, bounded all the same.
    Map->mnuCircleTrack->trigger();
    EXPECT_FALSE(Map->mnuCircleTrack->isChecked());
    EXPECT_EQ(CircleTrackPoints.size(), size_t(LongestCircleTrackMetres));
}

TEST_F(MapFilesWindow, AMissingMapAsksForOneOnceTheCallerIsDone)
{
    // The load reports its failure at once and leaves the question for the event loop. A dialog
    // opened inside the call would hold up the caller, so none may be counted until processEvents
    // has run.
    EXPECT_FALSE(Map->LoadTrackMapFile(Folder + QStringLiteral("None.csv")));
    EXPECT_EQ(OpenDialogs, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenDialogs, 1);
}

} // namespace

namespace {

TEST_F(MapFilesWindow, FlagPictureAndStatusTexts)
{
    // The flag pictures are copied into the test's own folder, where the map looks for them.
    QDir().mkpath(Folder + QStringLiteral("images"));
    for (const QString& file : QDir(QStringLiteral(LAPVANE_SOURCE_DIR "/data/images")).entryList({QStringLiteral("*.png")}))
        QFile::copy(QStringLiteral(LAPVANE_SOURCE_DIR "/data/images/") + file, Folder + QStringLiteral("images/") + file);
    // Starts without a status, so that the "U" below can be seen to come from switching the flag
    // on.
    DisplaySessionInfo.TrackStatus.clear();
    Map->mnuEnableTrackStatusFlag->trigger();
    EXPECT_TRUE(Map->imgFlag->isVisible());
    EXPECT_FALSE(Map->imgFlag->pixmap().isNull());
    EXPECT_EQ(DisplaySessionInfo.TrackStatus, QStringLiteral("U"));
    Map->mnuEnableTrackStatusFlag->trigger();
    EXPECT_FALSE(Map->imgFlag->isVisible());

    TCompetitorInfo lapped;
    lapped.CarNumber = QStringLiteral("12");
    lapped.Status = QStringLiteral("Active");
    // The car is a lap down, so there is something the lapped cars text could show. It staying
    // hidden is then due to the menu and not to an empty list.
    lapped.LapsBLeader = 1;
    DisplayCompetitors.setLength(0);
    DisplayCompetitors.append(lapped);
    // Places count from 1: index 0 is left unused, so one car needs a length of 2.
    DisplayOrder.setLength(2);
    DisplayOrder[1].CompetitorIndex = 0;
    LiveSessionInfo.RunType = QStringLiteral("P");
    Map->UpdateCarsInPit();
    // The car is active, so it counts as on track and no number follows "IN PIT:".
    EXPECT_EQ(Map->txtCarsInPit->text(), QStringLiteral("IN PIT:  [1 cars on track]"));
    EXPECT_FALSE(Map->txtLappedCars->isVisible());
    // In a race too while the "Display Type" menu stays hidden, as it does from the window's creation.
    LiveSessionInfo.RunType = QStringLiteral("R");
    Map->UpdateCarsInPit();
    EXPECT_FALSE(Map->txtLappedCars->isVisible());
}

} // namespace

namespace {

TEST_F(MapFilesWindow, SetSFValidateTrackmapAndLoadLabelsFromTheMenu)
{
    const QString outline = Write(QStringLiteral("Track.csv"), Line(100, 0) + Line(100, 40));
    Write(QStringLiteral("Track.ini"),
          QStringLiteral("[CustomLabels]\nCount=1\n[CustomLabel_0]\nX=50\nY=20\nCaption=Paddock\n"));
    ASSERT_TRUE(Map->LoadTrackMapFile(outline));
    ASSERT_EQ(Map->View.CustomLabels.size(), 1u);
    ASSERT_EQ(Map->CustomLabelControls.size(), 1u);
    // The label's name joins its INI section with the name of the map window, which keeps the
    // labels of several maps apart.
    EXPECT_EQ(Map->CustomLabelControls[0]->objectName(), QStringLiteral("CustomLabel_0_frmCarTracker"));

    QStringList asked;
    // Taken in the order of the prompts: the track's control line first, then the pit's.
    QStringList answers = {QStringLiteral("T5"), QStringLiteral("PS")};
    MapDialogs.InputText = [&](const QString& caption, const QString& prompt, const QString&) {
        asked << caption + u'/' + prompt;
        return answers.isEmpty() ? std::optional<QString>() : std::optional<QString>(answers.takeFirst());
    };
    Map->mnuSetSF->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Set Track Control Line/S/F Line"), QStringLiteral("Set Pit Control Line/Pit S/F Line")}));
    EXPECT_EQ(Map->mnuSetSF->text(), QStringLiteral("Set SF (T5/PS)"));
    // Storing the control lines writes to the INI that also holds the labels, and these must
    // survive it.
    EXPECT_EQ(lv::IniFile(Folder + QStringLiteral("Track.ini")).readString(QStringLiteral("CustomLabel_0"), QStringLiteral("Caption")),
              QStringLiteral("Paddock")); // saved with the track INI

    // "Validate Trackmap" re-bases the outline on a known line; Cancel keeps the current pit line.
    TTimeLine t2;
    t2.Name = t2.TrackLine = QStringLiteral("T2");
    // The line lies at distance 30, which is where point 30 of the outline is.
    t2.LapDistance = 30;
    LiveTrackData.TimeLines.append(t2);
    asked.clear();
    // One reply for two prompts: the second finds the list empty and counts as cancelled.
    answers = {QStringLiteral("T2")};
    // Read before the command, because re-basing makes this point the first of the list.
    const double x30 = TrackPoints[30].X;
    Map->mnuValidateTrackmap->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Set New SFT/Enter label for new Track Control Line"),
                                  QStringLiteral("Set New SFP/Enter label for new Pit Control Line")}));
    EXPECT_EQ(TrackPoints[0].X, x30);
    EXPECT_EQ(LiveTrackData.ControlLine, QStringLiteral("T2"));
    EXPECT_EQ(LiveTrackData.PitControlLine, QStringLiteral("PS"));

    // "Load Labels" reads the labels again.
    Write(QStringLiteral("Track.ini"), QStringLiteral("[CustomLabels]\nCount=2\n[CustomLabel_0]\nCaption=A\n[CustomLabel_1]\nCaption=B\n"));
    Map->mnuLoadLabels->trigger();
    EXPECT_EQ(Map->View.CustomLabels.size(), 2u);
    // Two controls and not three: the one from the first load is replaced, not kept beside the new
    // ones.
    EXPECT_EQ(Map->CustomLabelControls.size(), 2u);
}

TEST_F(MapFilesWindow, ExtraMapPlacesSectionLabelsOnceAndKeepsThem)
{
    ASSERT_TRUE(Map->LoadTrackMapFile(Write(QStringLiteral("Track.csv"), Line(300, 0) + Line(300, 50))));
    // Track and section lengths are in miles, so metres are divided by 1609.344; the section ends
    // stay in metres along the 600 m lap.
    LiveTrackData.TrackLength = 600 / 1609.344;
    for (const auto& [name, type, end] : std::vector<std::tuple<const char*, const char*, double>>{
             {"S1", "S", 300}, {"S2", "S", 600}, {"I1", "I", 150}}) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.SectionType = QString::fromLatin1(type);
        s.LapDistance = end;
        s.Length = 150 / 1609.344;
        LiveTrackData.Sections.append(s);
    }
    LiveTrackData.SectionCount = LiveTrackData.Sections.length();
    // A second map window that works on the same global track data as the fixture's own.
    TfrmCarTracker extra;
    extra.setObjectName(QStringLiteral("Map_0"));
    extra.resize(400, 300);
    extra.show();
    extra.LoadTrackMapFile(TrackMapFileName);
    extra.FitTrackToView(400, 300);
    ASSERT_EQ(extra.SectionLabels.size(), 2u); // Standard: the S sections only
    EXPECT_NE(LiveTrackData.Sections[0].X, 0);
    const QPoint stored(LiveTrackData.Sections[0].X, LiveTrackData.Sections[0].Y);
    // The place of a label is stored in track coordinates, shared by the maps. A new view size
    // must leave it alone and move just the label on the screen, which is then found by converting
    // the stored point again.
    extra.FitTrackToView(300, 200);
    EXPECT_EQ(QPoint(LiveTrackData.Sections[0].X, LiveTrackData.Sections[0].Y), stored);
    EXPECT_EQ(extra.SectionLabels[0]->pos(), extra.View.TrackPointToScreen(stored));
    EXPECT_TRUE(Map->SectionLabels.empty()); // the primary map writes them on its layer
}

} // namespace

namespace {

TEST_F(MapFilesWindow, HideInactiveIsSharedWithTheModel)
{
    // A shown map takes the shared flag; the item then sets it.
    HideInactive = true;
    // The flag was set behind the window's back. Hiding and showing the map makes it read the flag
    // again, so the item is checked before it is first triggered.
    Map->hide();
    Map->show();
    EXPECT_TRUE(Map->mnuHideInactive->isChecked());
    Map->mnuHideInactive->trigger();
    EXPECT_FALSE(HideInactive);
    Map->mnuHideInactive->trigger();
    EXPECT_TRUE(HideInactive);
    // The view holds a flag of its own for drawing, which has to follow the shared one.
    EXPECT_TRUE(Map->View.HideInactive);
}

} // namespace
