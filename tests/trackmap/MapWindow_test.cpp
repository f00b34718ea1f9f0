// The primary map in the main window against the feed simulator and its map
// files: the map is read at the first showing, the track drawn in the panel
// in its colour and in Caution after a yellow flag, a timeline record naming
// another control line re-bases the outline, and "Fix Map" refits.

#include "FileDialogPick.h"
#include "MapFixture.h"

#include "feed/InputThread.h"
#include "feedsim/FeedServer.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "platform/Database.h"
#include "platform/SVATimer.h"
#include "platform/ui/ImageView.h"
#include "support/WaitFor.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackLayer.h"
#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMutexLocker>

#include <map>

namespace {

using namespace lv::feedsim;

class MapWindow : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        ResetTrackMapState();
        InstallTrackMap();
        AnswerMapDialogs();
    }

    void TearDown() override
    {
        CloseWindow();
        delete frmCarTracker.data();
        TrackMapHooks = {};
        MainTest::TearDown();
        ResetTrackMapState();
    }

    // Serves a generated race on 127.0.0.1, writes its track's map files and
    // points the settings file at both.
    void ServeRaceWithMap(double speed, double yellowAt)
    {
        Options.cars = 8;
        Options.sections = 4;
        Options.durationHours = 0.5;
        Options.seed = 5;
        Options.yellowAtFraction = yellowAt;
        Generator = std::make_unique<RaceGenerator>(Options);
        QString error;
        ASSERT_TRUE(writeTrackMap(Generator->track(), Folder + QStringLiteral("maps"), &error)) << error.toStdString();
        Server.setGenerator(Options, speed);
        ASSERT_TRUE(Server.start());
        lv::IniFile ini = FeedIni(Server.port());
        // A served race picks its layout template by itself; these windows are not about templates.
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), Folder + QStringLiteral("maps/"));
        ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
        ASSERT_TRUE(ini.updateFile());
    }

    // How many of every 50th outline point show `color` on the panel's image (cars cover some).
    static int PointsIn(TColor color)
    {
        const QImage& image = frmMain->imgTrackmap->bitmap();
        const std::vector<QPoint>& points = frmCarTracker->View.TrackScreenPoints;
        int n = 0;
        for (size_t i = 0; i < points.size(); i += 50) {
            if (image.rect().contains(points[i]) && image.pixel(points[i]) == Color32(color))
                ++n;
        }
        return n;
    }

    // The program ends, and the next start finds the map, the model and the input as a first start does.
    void EndProgram()
    {
        CloseWindow();
        delete frmCarTracker.data();
        CloseSessionDatabases();
        ResetModelState();
        ResetTrackMapState();
        InstallTrackMap();
        AnswerMapDialogs();
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
    }

    // The first start's "Load Track Map" cancelled, counted; no other question answered yes.
    void AnswerMapDialogs()
    {
        MapDialogs.OpenFile = [this](const QString&, const QString&, const QString&, const QString&) {
            ++OpenDialogs;
            return std::optional<QString>();
        };
        MapDialogs.TimedQuestion = [](const QString&, int) { return false; };
    }

    GeneratorOptions Options;
    std::unique_ptr<RaceGenerator> Generator;
    FeedServer Server;
    int OpenDialogs = 0;
};

TEST_F(MapWindow, MapReadAtFirstShowingAndTrackColouredByTheFlag)
{
    ServeRaceWithMap(100.0, 0.12);
    TfrmMain* w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(frmCarTracker);
    EXPECT_EQ(TrackMapFileName, Folder + QStringLiteral("maps/map.csv"));
    EXPECT_EQ(OpenDialogs, 0);
    ASSERT_GE(TrackPoints.size(), 4023u);
    EXPECT_EQ(PitLanePoints.front().LapDistance, 0);
    EXPECT_EQ(frmCarTracker->MapImage, w->imgTrackmap);
    EXPECT_EQ(frmCarTracker->mnuSetSF->text(), QStringLiteral("Set SF (SF/SFP)"));
    EXPECT_TRUE(TrackMapHooks.MapDrawsInMainWindow());
    // The main window's "Hide Inactive" is the map's too.
    const bool hide = !w->menus().checked(QStringLiteral("mnuHideInactive"));
    w->menus().item(QStringLiteral("mnuHideInactive"))->trigger();
    EXPECT_EQ(frmCarTracker->mnuHideInactive->isChecked(), hide);
    EXPECT_EQ(frmCarTracker->View.HideInactive, hide);

    const int shown = int(frmCarTracker->View.TrackScreenPoints.size() / 50);
    ASSERT_TRUE(WaitFor([&] { return PointsIn(frmCarTracker->Style.TrackColor) > shown * 2 / 3; }))
        << PointsIn(frmCarTracker->Style.TrackColor) << " of " << shown;
    ASSERT_TRUE(WaitFor([&] { return DisplaySessionInfo.TrackStatus == QLatin1String("Y"); }))
        << DisplaySessionInfo.TrackStatus.toStdString();
    EXPECT_TRUE(WaitFor([&] { return PointsIn(frmCarTracker->Style.Caution) > shown * 2 / 3; }))
        << PointsIn(frmCarTracker->Style.Caution) << " of " << shown;

    // "Fix Map" refits to the panel's image after the user moved the track away.
    frmCarTracker->View.OffsetX += 500;
    w->menus().item(QStringLiteral("mnuFixMap"))->trigger();
    EXPECT_TRUE(frmCarTracker->RedrawTrack || PointsIn(frmCarTracker->Style.Caution) > 0);
    EXPECT_LT(frmCarTracker->View.TrackScreenPoints[0].x(), w->imgTrackmap->width());
}

TEST_F(MapWindow, TimelineRecordNamingAnotherControlLineRebasesTheOutline)
{
    ServeRaceWithMap(2.0, 0.4);
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(WaitFor([] { return GetTimeLineIndex(QStringLiteral("T1"), false) >= 0; }));
    const TTimeLine t1 = LiveTrackData.TimeLines[GetTimeLineIndex(QStringLiteral("T1"), false)];
    const int s = int(t1.LapDistance);
    ASSERT_GT(s, 0);
    const TTrackPointList before = TrackPoints;

    // The simulator's timeline record with T1 as the track's start/finish line.
    QByteArray record;
    for (const QByteArray& line : QByteArray::fromStdString(Generator->header()).split('\n')) {
        if (line.startsWith("$U"))
            record = line.trimmed();
    }
    ASSERT_FALSE(record.isEmpty());
    const QByteArray sep(1, kFeedFieldSeparator);
    record.replace(sep + "SF*" + sep, sep + "SF" + sep);
    record.replace(sep + "T1" + sep, sep + "T1*" + sep);
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(record + "\r\n");
    }
    ASSERT_TRUE(WaitFor([] { return LiveTrackData.ControlLine == QLatin1String("T1"); }));
    ASSERT_EQ(TrackPoints.size(), before.size());
    EXPECT_EQ(TrackPoints[0].X, before[size_t(s)].X);
    EXPECT_EQ(TrackPoints[0].Y, before[size_t(s)].Y);
    EXPECT_EQ(GpsReferenceIndex, int(before.size()) - s);
    EXPECT_LT(TrackPoints[1].LapDistance, 2.0);
}

} // namespace

namespace {

TEST_F(MapWindow, CarsMoveBetweenCrossingsInsideTheirSections)
{
    ServeRaceWithMap(1.0, 0.4);
    TfrmMain* w = MakeWindow();
    w->show();
    // A running car some time after a crossing, inside a known section.
    int32_t car = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int32_t k = 1; k < Scoreboards[6].length(); ++k) {
                const int32_t c = Scoreboards[6][k].CompetitorIndex;
                if (DisplayCompetitors.isValidIndex(c) && DisplayCompetitors[c].Status == QLatin1String("Active")
                    && LiveTrackData.Sections.isValidIndex(DisplayCompetitors[c].Telemetry.SectionIndex)
                    && DisplayCompetitors[c].Telemetry.PositionUpdatedAt > 0) {
                    car = c;
                    return true;
                }
            }
            return false;
        }));
    const TTelemetryData& tm = DisplayCompetitors[car].Telemetry;
    int samples = 0;
    int32_t crossing = tm.LastCrossingTime;
    double last = tm.LapDistance;
    double first = last;
    for (int frame = 0; frame < 12 && samples < 6; ++frame) {
        // The next place the display shows for the car.
        ASSERT_TRUE(WaitFor([&] { return tm.LapDistance != last || tm.LastCrossingTime != crossing; }))
            << "the car stands still";
        if (tm.LastCrossingTime != crossing) { // a new crossing: start again from there
            crossing = tm.LastCrossingTime;
            first = last = tm.LapDistance;
            samples = 0;
            continue;
        }
        const TSectionData& s = LiveTrackData.Sections[tm.SectionIndex];
        EXPECT_GE(tm.LapDistance, last);
        EXPECT_GE(tm.LapDistance, std::trunc(s.StartDistance) - 1);
        EXPECT_LE(tm.LapDistance, s.LapDistance == 0 ? LiveTrackData.TrackLength * 1609.344 : s.LapDistance);
        last = tm.LapDistance;
        ++samples;
    }
    EXPECT_GE(samples, 3);
    EXPECT_GT(last, first);
}

} // namespace

namespace {

TEST_F(MapWindow, EveryRunningCarIsDrawnAndTheTeamCarInItsColour)
{
    ServeRaceWithMap(4.0, 0.9);
    TfrmMain* w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(frmCarTracker);
    // Every car running, each past a line.
    const auto running = [] {
        int n = 0;
        for (int32_t k = 1; k < Scoreboards[8].length(); ++k) {
            const int32_t c = Scoreboards[8][k].CompetitorIndex;
            n += DisplayCompetitors.isValidIndex(c) && DisplayCompetitors[c].Status == QLatin1String("Active")
                 && !DisplayCompetitors[c].Telemetry.LastLine.startsWith(QLatin1Char('P'))
                 && DisplayCompetitors[c].LineCrossingTime > 0;
        }
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return running() == 8; })) << running();
    TfrmCarTracker* map = frmCarTracker;
    const int32_t team = Scoreboards[8][3].CompetitorIndex;
    OwnCar.CarNumber = DisplayCompetitors[team].CarNumber;
    map->mnuDisplayPostPitCar->setChecked(false);
    map->DrawTrackMap();
    const TArrayOfScoreboard order = Scoreboards[8];
    EXPECT_EQ(map->DrawCars(order, order.length() - 1), running());

    // The team car's fill, at its point.
    TCompetitorInfo copy = DisplayCompetitors[team];
    int count = 0;
    const TCarMark picture = DecideCar(copy, map->View, map->CarDrawOptions(DateTimeNow()), count);
    EXPECT_EQ(picture.Fill & 0xFFFFFF, Color32(map->TeamCarColor) & 0xFFFFFF);
    int teamPixels = 0;
    const QImage& image = map->BackBuffer;
    for (int dy = -12; dy <= 12; ++dy)
        for (int dx = -12; dx <= 12; ++dx) {
            const QPoint p = picture.Point + QPoint(dx, dy);
            teamPixels += image.rect().contains(p) && (image.pixel(p) & 0xFFFFFF) == (Color32(map->TeamCarColor) & 0xFFFFFF);
        }
    EXPECT_GT(teamPixels, 10);
}

} // namespace

namespace {

TEST_F(MapWindow, RightClickOnThePanelOpensTheMenuAndTrackColorRecoloursTheTrack)
{
    ServeRaceWithMap(1.0, 0.9);
    TfrmMain* w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(frmCarTracker);
    const int shown = int(frmCarTracker->View.TrackScreenPoints.size() / 50);
    ASSERT_TRUE(WaitFor([&] { return PointsIn(frmCarTracker->Style.TrackColor) > shown / 2; }));
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), w->imgTrackmap->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(w->imgTrackmap, &click);
    ASSERT_TRUE(WaitFor([] { return frmCarTracker->ppmMenu->isVisible(); }));
    frmCarTracker->ppmMenu->hide();

    MapDialogs.Color = [](const QString& title, TColor) {
        EXPECT_EQ(title, QStringLiteral("Track Color"));
        return std::optional<TColor>(0x4080C0);
    };
    frmCarTracker->findChild<QAction*>(QStringLiteral("mnuSetTrackColor"))->trigger();
    EXPECT_EQ(frmCarTracker->Style.TrackColor, 0x4080C0);
    EXPECT_TRUE(WaitFor([&] { return PointsIn(0x4080C0) > shown / 2; })) << PointsIn(0x4080C0) << " of " << shown;
}

} // namespace

namespace {

TEST_F(MapWindow, VsP1GoesBothWaysBetweenTheMapAndTheMainWindow)
{
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(frmCarTracker);
    w->menus().item(QStringLiteral("mnuvsP1Optimal"))->trigger();
    EXPECT_TRUE(frmCarTracker->mnuVsP1->isChecked());
    w->menus().item(QStringLiteral("mnuvsOptimal"))->trigger();
    EXPECT_FALSE(frmCarTracker->mnuVsP1->isChecked());
    // The map's own item, shown with "Vs. Best Splits".
    frmCarTracker->mnuDisplayTypeVsBestSplits->trigger();
    ASSERT_TRUE(frmCarTracker->mnuVsP1->isVisible());
    frmCarTracker->mnuVsP1->trigger();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuvsP1Optimal")));
    frmCarTracker->mnuVsP1->trigger();
    EXPECT_TRUE(w->menus().checked(QStringLiteral("mnuvsOptimal")));
}

} // namespace

namespace {

// A floating map asks the main window to close: answered No, both stay and
// the map goes on drawing its cars; answered Yes, the program closes and the
// map's timer stops. Its status texts lie across its own image, one line each.
TEST_F(MapWindow, FloatingMapClosedAnsweredNoGoesOnDrawing)
{
    ServeRaceWithMap(1.0, 0.4);
    TfrmMain* w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(frmCarTracker);
    TfrmCarTracker* map = frmCarTracker;
    map->mnuDockMap->trigger(); // "UnDock"
    ASSERT_TRUE(map->isWindow());
    ASSERT_TRUE(map->isVisible());
    // Laid out for a size once the image has taken it and the texts lie across it.
    const auto laidOutAfter = [map](QSize before) {
        return [map, before] {
            return map->imgWTrack->size() != before && map->txtCarsInPit->width() == map->imgWTrack->width()
                   && map->txtAnnouncements->geometry().bottom() == map->imgWTrack->height() - 1;
        };
    };
    QSize image = map->imgWTrack->size();
    map->resize(700, 500);
    ASSERT_TRUE(WaitFor(laidOutAfter(image)));

    // Placed as the map lays them out: the pit list and the lapped cars along the top, the announcements at the foot.
    const int width = map->imgWTrack->width();
    const QRect pit = map->txtCarsInPit->geometry();
    EXPECT_EQ(pit.topLeft(), QPoint(0, 0));
    EXPECT_EQ(pit.width(), width);
    EXPECT_GE(pit.height(), QFontMetrics(map->txtCarsInPit->font()).height());
    EXPECT_LE(pit.height(), 2 * QFontMetrics(map->txtCarsInPit->font()).height());
    const QRect lapped = map->txtLappedCars->geometry();
    EXPECT_EQ(lapped.top(), pit.bottom() + 1);
    EXPECT_EQ(lapped.width(), width);
    const QRect announcements = map->txtAnnouncements->geometry();
    EXPECT_EQ(announcements.bottom(), map->imgWTrack->height() - 1);
    EXPECT_EQ(announcements.width(), width);
    image = map->imgWTrack->size();
    map->resize(500, 400);
    ASSERT_TRUE(WaitFor(laidOutAfter(image)));
    EXPECT_EQ(map->txtCarsInPit->width(), map->imgWTrack->width());
    EXPECT_EQ(map->txtAnnouncements->geometry().bottom(), map->imgWTrack->height() - 1);

    ASSERT_TRUE(WaitFor([] { return LiveCompetitors.length() >= 4; }));
    QStringList asked;
    bool yes = false;
    lv::setDialogHandlers({[](const QString&, lv::MessageKind) {}, [&](const QString& text) {
                               asked << text;
                               return yes && text != QLatin1String("Save Settings");
                           }});
    EXPECT_FALSE(map->close());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Close Lapvane?")});
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(map->DisplayTimer->isEnabled());
    // The cars move on the map.
    const QImage before = map->imgWTrack->bitmap().copy();
    EXPECT_TRUE(WaitFor([&] { return map->imgWTrack->bitmap() != before; }));

    yes = true;
    map->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(map->DisplayTimer->isEnabled());
}

// The first start, with no map in the settings: the "Load Track Map" dialog lists
// the map file of the program folder, and the one the user clicks is drawn.
TEST_F(MapWindow, FirstStartLoadTrackMapListsTheMapAndTakesTheOneClicked)
{
    MapDialogs.OpenFile = {};
    QString outline;
    for (int i = 0; i < 300; ++i)
        outline += QStringLiteral("0,%1,%2,%3\n").arg(i).arg(i).arg(i % 50);
    const QString file = Folder + QStringLiteral("Oval.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(outline.toUtf8());
    }
    TFileDialogPick user(QStringLiteral("Oval.csv"));
    ShowOffline();
    ASSERT_TRUE(WaitFor([&] { return user.Picked && TrackMapFileName == file && !TrackPoints.empty(); }))
        << user.Title.toStdString() << ": " << user.Listed.join(u'|').toStdString();
    EXPECT_EQ(user.Title, QStringLiteral("Load Track Map"));
    EXPECT_EQ(user.Types.join(u'|'), QStringLiteral("Map File (*.csv *.zip)|All Files (*.*)"));
    EXPECT_TRUE(TrackMapHooks.MapDrawsInMainWindow());
    EXPECT_EQ(lv::IniFile(Folder + QStringLiteral("lapvane.ini")).readString(QStringLiteral("TrackMap"), QStringLiteral("filename")),
              QStringLiteral("Oval.csv"));
}

// No map file: the start-up load and the feed's track record each find the
// file missing, but only one "Load Track Map" dialog is open at a time.
TEST_F(MapWindow, OneLoadTrackMapDialogAtATime)
{
    Options.cars = 4;
    Options.sections = 3;
    Options.durationHours = 0.05;
    Server.setGenerator(Options, 0);
    ASSERT_TRUE(Server.start());
    lv::IniFile ini = FeedIni(Server.port());
    ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
    ASSERT_TRUE(ini.updateFile());
    int open = 0;
    int most = 0;
    int asked = 0;
    // The dialog stays open for a while, as a user takes time to pick: the feed goes on meanwhile.
    MapDialogs.OpenFile = [&](const QString& title, const QString&, const QString&, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Load Track Map"));
        ++asked;
        most = std::max(most, ++open);
        // The feed's track and cars decoded meanwhile: each pass tells the map
        // at its end, and the map finds the file missing again.
        EXPECT_TRUE(WaitFor([] { return LiveTrackData.Sections.length() > 0 && LiveCompetitors.length() >= 4; }));
        --open;
        return std::optional<QString>();
    };
    TfrmMain* w = MakeWindow();
    w->show();
    ASSERT_TRUE(WaitFor([&] { return asked > 0 && open == 0; }));
    EXPECT_EQ(most, 1);
    EXPECT_GE(asked, 1);
}

} // namespace

namespace {

// How many pixels of `area` on the map's image, as the image paints itself
// with its children, differ from the map's own picture: what a status text
// drawn over it covers.
int CoveredPixels(TfrmCarTracker* map, const QRect& area)
{
    QImage shown(map->imgWTrack->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    map->imgWTrack->render(&shown);
    const QImage& picture = map->imgWTrack->bitmap();
    EXPECT_TRUE(picture.rect().contains(area));
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += shown.pixel(x, y) != picture.pixel(x, y);
    return n;
}

// The lapped cars and the announcement lie over the map (and the lapped cars
// in the main window's map panel) only while the map's "Display Type" menu
// shows, which it does not from the window's creation on.
TEST_F(MapWindow, LappedCarsAndAnnouncementShowOnlyWithTheDisplayTypeMenu)
{
    TfrmMain* w = ShowOffline();
    ASSERT_TRUE(frmCarTracker);
    TfrmCarTracker* map = frmCarTracker;
    map->mnuDockMap->trigger(); // "UnDock": the texts lie on the map's own image
    ASSERT_TRUE(map->isVisible());
    map->resize(600, 400);
    ASSERT_FALSE(map->mnuDisplayType->menuAction()->isVisible());

    // A race with a lapped car, and an announcement in the main window.
    const int32_t c = FindOrAddCompetitor(QStringLiteral("12"), -1, true);
    ASSERT_TRUE(LiveCompetitors.isValidIndex(c));
    LiveCompetitors[c].Status = QStringLiteral("Active");
    LiveCompetitors[c].LapsBLeader = 1;
    Scoreboards[0].setLength(2);
    Scoreboards[0][1].CompetitorIndex = c;
    LiveSessionInfo.RunType = QStringLiteral("R");
    PublishDisplaySet();
    w->txtAnnouncements->setText(QStringLiteral("Pit lane closed"));

    map->UpdateCarsInPit();
    EXPECT_FALSE(map->txtLappedCars->isVisible());
    EXPECT_FALSE(map->txtAnnouncements->isVisible());
    EXPECT_TRUE(w->txtLappedCars->isHidden());
    const QRect lappedArea = map->txtLappedCars->geometry();
    const QRect announcementArea = map->txtAnnouncements->geometry();
    EXPECT_EQ(CoveredPixels(map, lappedArea), 0);
    EXPECT_EQ(CoveredPixels(map, announcementArea), 0);

    map->mnuDisplayType->menuAction()->setVisible(true);
    map->UpdateCarsInPit();
    EXPECT_TRUE(map->txtLappedCars->isVisible());
    EXPECT_EQ(map->txtLappedCars->text(), QStringLiteral("LAPPED CARS: 12"));
    EXPECT_TRUE(map->txtAnnouncements->isVisible());
    EXPECT_EQ(map->txtAnnouncements->text(), QStringLiteral("Pit lane closed"));
    EXPECT_FALSE(w->txtLappedCars->isHidden());
    EXPECT_EQ(w->txtLappedCars->text(), QStringLiteral("LAPPED CARS: 12"));
    EXPECT_GT(CoveredPixels(map, lappedArea), 0);
    EXPECT_GT(CoveredPixels(map, announcementArea), 0);

    // Hidden again, both texts go.
    map->mnuDisplayType->menuAction()->setVisible(false);
    map->UpdateCarsInPit();
    EXPECT_EQ(CoveredPixels(map, lappedArea), 0);
    EXPECT_EQ(CoveredPixels(map, announcementArea), 0);
    EXPECT_TRUE(w->txtLappedCars->isHidden());
}

} // namespace

namespace {

// The running cars of the track order the map draws, and how many of their
// marks show on the panel's image: a pixel around the car's point differs
// from the track layer.
struct TCarsShown {
    int Placed = 0;
    int Shown = 0;
};

TCarsShown CarsShownOnThePanel(TfrmMain* w)
{
    TfrmCarTracker* map = frmCarTracker;
    const QImage& shown = w->imgTrackmap->bitmap();
    const QImage& layer = map->TrackLayer;
    TCarsShown n;
    if (layer.isNull() || shown.size() != layer.size())
        return n;
    const TArrayOfScoreboard& order
        = DisplaySessionInfo.RunType == QLatin1String("R") ? Scoreboards[8] : Scoreboards[6];
    const TCarDrawOptions options = map->CarDrawOptions(DateTimeNow());
    for (int32_t k = 1; k < order.length(); ++k) {
        const int32_t c = order[k].CompetitorIndex;
        if (!DisplayCompetitors.isValidIndex(c) || DisplayCompetitors[c].Status != QLatin1String("Active"))
            continue;
        TCompetitorInfo copy = DisplayCompetitors[c];
        int count = 0;
        const TCarMark mark = DecideCar(copy, map->View, options, count);
        if (!mark.Shown)
            continue;
        ++n.Placed;
        bool differs = false;
        for (int dy = -3; dy <= 3 && !differs; ++dy)
            for (int dx = -3; dx <= 3 && !differs; ++dx) {
                const QPoint p = mark.Point + QPoint(dx, dy);
                differs = shown.rect().contains(p) && shown.pixel(p) != layer.pixel(p);
            }
        n.Shown += differs;
    }
    return n;
}

// What the track layer shows of the track definition, placed against the
// track's first screen point (so a refit that only moves the whole picture
// changes nothing): the box of every section label, with "ok" when the
// layer shows it in the label colour, and the mark of every timing line.
struct TDefinitionPicture {
    QStringList Sections;
    QStringList Lines;
};

TDefinitionPicture DefinitionPicture()
{
    TfrmCarTracker* map = frmCarTracker;
    TDefinitionPicture picture;
    const std::vector<QPoint>& points = map->View.TrackScreenPoints;
    if (points.empty())
        return picture;
    const QPoint origin = points.front();
    const auto at = [&](QPoint p) {
        p -= origin;
        return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    };
    const QFontMetrics fm(map->Style.MapFont.Font);
    const int lap = FloatToInt32(TrackLengthInMetres());
    for (const TSectionData& s : LiveTrackData.Sections) {
        if (!map->View.TakesSection(s.SectionType))
            continue;
        int b = FloatToInt32(s.LapDistance - s.Length * MetresPerMile);
        if (b < 0)
            b += lap;
        int e = FloatToInt32(s.LapDistance);
        if (e == 0)
            e = lap;
        const int m = b + (e - b) / 2;
        if (m < 0 || size_t(m) >= points.size())
            continue;
        // The box stands on the middle of its section, as wide as the name: its left edge is free of text.
        const QPoint q = points[size_t(m)];
        const QPoint edge(q.x() - fm.horizontalAdvance(s.Name) / 2, q.y() - fm.height() / 2);
        const bool boxed = map->TrackLayer.rect().contains(edge)
                           && map->TrackLayer.pixel(edge) == Color32(map->Style.LabelColor);
        picture.Sections << s.Name + QStringLiteral(" @ ") + at(q)
                                + (boxed ? QStringLiteral(" ok") : QStringLiteral(" missing"));
    }
    for (const TTimeLine& line : LiveTrackData.TimeLines) {
        TLineMark mark;
        if (TimeLineMark(map->View, line, mark))
            picture.Lines << line.Name + QStringLiteral(" @ ") + at(mark.A) + QStringLiteral(" - ") + at(mark.B);
    }
    return picture;
}

// A first start on fresh settings: no map file, so the program asks for the
// track map; the user takes a while to pick the simulator's map.csv while the
// race runs. The docked map then draws the running cars, every section box
// and every timing line, exactly where a start that reads the same map from
// its settings puts them.
TEST_F(MapWindow, FirstStartMapChosenInTheDialogDrawsCarsSectionsAndLines)
{
    Options.cars = 12;
    Options.sections = 4;
    Options.durationHours = 0.5;
    Options.seed = 7;
    Options.yellowAtFraction = 0.9;
    Generator = std::make_unique<RaceGenerator>(Options);
    QString error;
    ASSERT_TRUE(writeTrackMap(Generator->track(), Folder + QStringLiteral("maps"), &error)) << error.toStdString();
    Server.setGenerator(Options, 2.0);
    ASSERT_TRUE(Server.start());
    {
        lv::IniFile ini = FeedIni(Server.port());
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ASSERT_TRUE(ini.updateFile());
    }
    const QString chosen = Folder + QStringLiteral("maps/map.csv");
    QStringList asked;
    MapDialogs.OpenFile = [&](const QString& title, const QString&, const QString&, const QString&) {
        asked << title;
        // The user picks the file once the race is on the screen.
        lvtest::WaitFor(
            [&] { return !LiveTrackData.TimelineRecordText.isEmpty() && LiveCompetitors.length() >= Options.cars; });
        return std::optional<QString>(chosen);
    };
    TfrmMain* w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(lvtest::WaitFor([&] { return TrackMapFileName == chosen && !TrackPoints.empty(); }));
    EXPECT_EQ(asked, QStringList {QStringLiteral("Load Track Map")});
    ASSERT_TRUE(frmCarTracker);
    EXPECT_TRUE(TrackMapHooks.MapDrawsInMainWindow());

    const int sections = int(Generator->track().sections.size());
    const auto defined = [&] {
        return LiveTrackData.Sections.length() >= sections && LiveTrackData.TimeLines.length() > 2;
    };
    ASSERT_TRUE(lvtest::WaitFor(defined))
        << LiveTrackData.Sections.length() << " sections, " << LiveTrackData.TimeLines.length()
        << " lines, track record "
        << LiveTrackData.TrackRecordText.left(2).toStdString() << ", timeline record "
        << LiveTrackData.TimelineRecordText.left(2).toStdString();
    EXPECT_TRUE(lvtest::WaitFor([&] {
        const TCarsShown cars = CarsShownOnThePanel(w);
        return cars.Placed >= 3 && cars.Shown == cars.Placed;
    }));
    ASSERT_TRUE(lvtest::WaitFor([] { return !frmCarTracker->RedrawTrack && !frmCarTracker->ResizePending; }));
    const TDefinitionPicture afterDialog = DefinitionPicture();
    EXPECT_FALSE(afterDialog.Sections.filter(QStringLiteral(" ok")).isEmpty());
    EXPECT_TRUE(afterDialog.Sections.filter(QStringLiteral(" missing")).isEmpty())
        << afterDialog.Sections.join(u'\n').toStdString();
    EXPECT_GE(afterDialog.Lines.size(), 3);

    // The next start reads the same map from the settings the dialog wrote.
    CloseWindow();
    delete frmCarTracker.data();
    ResetModelState();
    ResetTrackMapState();
    InstallTrackMap();
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
    }
    asked.clear();
    w = MakeWindow();
    w->resize(1400, 900);
    w->show();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(lvtest::WaitFor(defined));
    EXPECT_TRUE(lvtest::WaitFor([&] {
        const TCarsShown cars = CarsShownOnThePanel(w);
        return cars.Placed >= 3 && cars.Shown == cars.Placed;
    }));
    ASSERT_TRUE(lvtest::WaitFor([] { return !frmCarTracker->RedrawTrack && !frmCarTracker->ResizePending; }));
    const TDefinitionPicture atStart = DefinitionPicture();
    EXPECT_EQ(afterDialog.Sections.join(u'\n').toStdString(), atStart.Sections.join(u'\n').toStdString());
    EXPECT_EQ(afterDialog.Lines.join(u'\n').toStdString(), atStart.Lines.join(u'\n').toStdString());
}

} // namespace

namespace {

// The rows of every session table in the database file, read through a connection of its own.
std::map<std::string, int64_t> RowsInFile(const QString& file)
{
    std::map<std::string, int64_t> rows;
    lv::Database db;
    lv::Database::OpenOptions options;
    options.readOnly = true;
    options.create = false;
    if (!db.open(file, options))
        return rows;
    for (const TSessionTableSchema& t : SessionTableSchemas()) {
        lv::Statement st = db.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + lv::sqlQuoteIdentifier(t.def.name));
        rows[t.def.name.toStdString()] = st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }
    return rows;
}

// What the session shown is: its code, every car's laps, and the distances of its timing lines.
struct TShownSession {
    QString Code;
    QStringList Laps;
    QStringList Lines;
    bool operator==(const TShownSession&) const = default;
};

TShownSession ShownSession()
{
    TShownSession s;
    s.Code = LiveSessionInfo.SessionCode;
    for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
        s.Laps << c.CarNo + u'=' + QString::number(c.Laps);
    for (const TTimeLine& line : std::as_const(LiveTrackData.TimeLines))
        s.Lines << line.Name + u'=' + QString::number(line.LapDistance, 'f', 1);
    return s;
}

int AnnouncementsStartingWith(TfrmMain* w, const QString& start)
{
    int n = 0;
    for (int i = 0; i < w->lstAnnouncements->count(); ++i)
        n += w->lstAnnouncements->item(i)->text().startsWith(start);
    return n;
}

// A map loaded by the map's "Load Map" after File > Load Session rebuilds the
// loaded session's own track: it neither clears that session (a live session
// of another code was followed before) nor takes the timing lines of the
// live one (of the same code), and the live session's rows stay in its
// database. The records read again count as no records received.
TEST_F(MapWindow, MapLoadAfterLoadSessionKeepsTheLoadedSession)
{
    const struct {
        const char* Name;
        const char* LiveCode;
    } cases[] = {{"live session of another code", "R7.L"}, {"live session of the same code", "R1.L"}};
    int round = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        const QString folder = Folder + QStringLiteral("round%1/").arg(round++);
        TOwnConfigFolder config;
        config.Use(folder + QStringLiteral("config"));

        // Race A, read offline and saved by File > Save Session; its map files beside.
        GeneratorOptions a;
        a.cars = 5;
        a.sections = 4;
        a.durationHours = 0.05;
        a.seed = 3;
        a.weather = false;
        a.sessionCode = "R1.L";
        RaceGenerator raceA(a);
        QString error;
        ASSERT_TRUE(writeTrackMap(raceA.track(), folder + QStringLiteral("maps"), &error)) << error.toStdString();
        const QString fileA = folder + QStringLiteral("A.bin");
        TShownSession shownA;
        {
            TfrmMain* w = ShowOffline();
            w->menus().setChecked(QStringLiteral("mnuAutoTemplate"), false);
            FeedWindow(w, raceA.generateAll());
            shownA = ShownSession();
            ASSERT_EQ(shownA.Code, QStringLiteral("R1.L"));
            ASSERT_GE(shownA.Lines.size(), 3);
            w->Dialogs.SaveFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
                return fileA;
            };
            w->menus().item(QStringLiteral("mnuSaveStream"))->trigger();
            ASSERT_GT(QFileInfo(fileA).size(), 0);
            EndProgram();
        }

        // Live session B from the simulator on a track of its own, followed to its end; then the feed stops.
        Options = {};
        Options.cars = 6;
        Options.sections = 5;
        Options.durationHours = 0.05;
        Options.seed = 11;
        Options.weather = false;
        Options.trackLengthMiles = 2.0;
        Options.sessionCode = k.LiveCode;
        FeedServer server;
        server.setGenerator(Options, 0);
        ASSERT_TRUE(server.start());
        {
            lv::IniFile ini = FeedIni(server.port());
            ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
            ASSERT_TRUE(ini.updateFile());
        }
        TfrmMain* w = MakeWindow();
        const FeedArrival arrival(w);
        w->resize(1200, 800);
        w->show();
        ASSERT_TRUE(WaitFor([&] { return arrival.Decoded(server); })) << arrival.Progress(server);
        ASSERT_TRUE(frmCarTracker);
        const TShownSession shownB = ShownSession();
        ASSERT_EQ(shownB.Code, QString::fromLatin1(k.LiveCode));
        ASSERT_NE(shownB.Lines, shownA.Lines);
        const QString fileB = dbSession->fileName();
        CommitSessionDatabase();
        const std::map<std::string, int64_t> rowsB = RowsInFile(fileB);
        ASSERT_GT(rowsB.at("Session"), 0);
        ASSERT_GT(rowsB.at("SessionLog"), 0);
        server.stop();

        // File > Load Session of A: A is shown.
        w->Dialogs.OpenFile = [&](const QString&, const QString&, const QString&) -> std::optional<QString> {
            return fileA;
        };
        w->menus().item(QStringLiteral("mnuLoadStream"))->trigger();
        ASSERT_EQ(ShownSession(), shownA);
        const int cleared = AnnouncementsStartingWith(w, QStringLiteral("Clear Data"));
        const int received = TimeGear->InCount;

        // The map's "Load Map": A's own definition is read again, nothing else changes.
        MapDialogs.OpenFile = [&](const QString&, const QString&, const QString&, const QString&) {
            return std::optional<QString>(folder + QStringLiteral("maps/map.csv"));
        };
        frmCarTracker->mnuLoadMap->trigger();
        ASSERT_EQ(TrackMapFileName, folder + QStringLiteral("maps/map.csv"));
        // The records read again have been decoded.
        ASSERT_TRUE(WaitFor([&] {
            QMutexLocker lock(&InputLock);
            return InputBuffer.isEmpty() && !w->FeedProcessor->ProcessingInput;
        }));
        EXPECT_NE(LiveTrackData.TrackRecordText.toStdString(), "X");
        EXPECT_FALSE(LiveTrackData.TimelineRecordText.isEmpty());
        const TShownSession after = ShownSession();
        EXPECT_EQ(after.Code.toStdString(), shownA.Code.toStdString());
        EXPECT_EQ(after.Laps.join(u' ').toStdString(), shownA.Laps.join(u' ').toStdString());
        EXPECT_EQ(after.Lines.join(u' ').toStdString(), shownA.Lines.join(u' ').toStdString());
        EXPECT_EQ(AnnouncementsStartingWith(w, QStringLiteral("Clear Data")), cleared);
        EXPECT_EQ(TimeGear->InCount, received);
        EXPECT_EQ(CarRows(w), a.cars);
        EXPECT_EQ(RowsInFile(fileB), rowsB);
        EndProgram();
    }
}

} // namespace
