// A wrong file picked in the track map's pop-up menu during a live race (the
// feed simulator's race, its map files loaded at the start): a text file as
// the map, an archive without a map, a picture of 0 bytes as the background
// and a file without map settings each give one message and leave the map,
// its cars, its background and its settings as they were.

#include "WholeProgram.h"
#include "main/OwnFolders.h"

#include "feedsim/FeedServer.h"
#include "feedsim/MapWriter.h"
#include "feedsim/RaceGenerator.h"
#include "trackmap/TrackPoints.h"
#include "util/IniFile.h"

#include <QAction>
#include <QImage>

#include <algorithm>

namespace {

using namespace lv::feedsim;

class MapMistakes : public WholeProgram {
protected:
    void SetUp() override
    {
        WholeProgram::SetUp();
        UseOwnFolders(Folder);
        Race.cars = 6;
        Race.sections = 3;
        Race.durationHours = 1;
        Race.weather = false;
        Race.seed = 11;
    }
    void TearDown() override
    {
        Server.stop();
        WholeProgram::TearDown();
    }

    // The cars the primary map draws on the track now.
    static int CarsDrawn()
    {
        const TArrayOfScoreboard& order = DisplaySessionInfo.RunType == QLatin1String("R") ? Scoreboards[8] : Scoreboards[6];
        return frmCarTracker->DrawCars(order, order.length() - 1);
    }

    // What a user sees of the map, and what its settings say.
    struct Shown {
        TTrackPointList Outline;
        TTrackPointList PitLane;
        size_t TrackScreenPoints = 0;
        size_t PitScreenPoints = 0;
        QString MapFile;
        QString Folder;
        QImage Background;
        QStringList Settings;
    };
    static Shown Now()
    {
        const lv::IniFile ini(ProgramSettingsFile());
        return {TrackPoints,
                PitLanePoints,
                frmCarTracker->View.TrackScreenPoints.size(),
                frmCarTracker->View.PitScreenPoints.size(),
                TrackMapFileName,
                MapPath,
                frmCarTracker->Style.BackgroundBitmap,
                ini.sectionValues(QStringLiteral("TrackMap"))};
    }
    static bool SamePoints(const TTrackPointList& a, const TTrackPointList& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const TTrackArray& p, const TTrackArray& q) {
                   return p.LapDistance == q.LapDistance && p.X == q.X && p.Y == q.Y;
               });
    }

    GeneratorOptions Race;
    FeedServer Server;
};

TEST_F(MapMistakes, AWrongFileGivesOneMessageAndKeepsTheMapItsCarsAndItsBackground)
{
    const QString maps = Folder + QStringLiteral("maps/");
    {
        const RaceGenerator generator(Race);
        QString error;
        ASSERT_TRUE(writeTrackMap(generator.track(), maps, &error)) << error.toStdString();
    }
    Server.setGenerator(Race, 20);
    ASSERT_TRUE(Server.start());
    lv::IniFile ini = FeedIni(Server.port());
    ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
    ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("Path"), maps);
    ini.writeString(QStringLiteral("TrackMap"), QStringLiteral("filename"), QStringLiteral("map.csv"));
    ASSERT_TRUE(ini.updateFile());
    Start({QStringLiteral("lapvane")});
    ASSERT_TRUE(frmCarTracker);
    ASSERT_GT(TrackPoints.size(), 1000u);
    ASSERT_GT(PitLanePoints.size(), 10u);

    // The background picture the map shows, chosen through its menu.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString ground = Folder + QStringLiteral("ground.bmp");
    ASSERT_TRUE(picture.save(ground, "BMP"));
    QStringList picked;
    MapDialogs.OpenFile = [&](const QString&, const QString&, const QString&, const QString&) {
        return picked.isEmpty() ? std::optional<QString>() : std::optional<QString>(picked.takeFirst());
    };
    picked = {ground};
    frmCarTracker->menus().item("mnuBackgroundImage")->trigger();
    ASSERT_EQ(frmCarTracker->Style.BackgroundBitmap.size(), QSize(40, 30));

    // Every car of the live race on the map.
    ASSERT_TRUE(WaitFor([&] { return CarsDrawn() == Race.cars; })) << CarsDrawn() << " cars drawn";
    Messages.clear();
    const Shown before = Now();

    const QString text = Folder + QStringLiteral("x.csv");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Car,Driver,Best Lap\r\n7,Marco Castro,1:31.204\r\n");
    }
    // An archive of no entries: its end record alone.
    const QString emptyZip = Folder + QStringLiteral("empty.zip");
    {
        QFile f(emptyZip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("PK\x05\x06") + QByteArray(18, '\0'));
    }
    const QString noBytes = Folder + QStringLiteral("nothing.bmp");
    {
        QFile f(noBytes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* item;
        QString file;
        QString message;
    };
    const Case cases[] = {
        {"mnuLoadMap", text, QStringLiteral("error in trackmap:") + text + QStringLiteral(" on line 1")},
        {"mnuLoadMap", emptyZip, QStringLiteral("No mapfile in archive. Please select another file.")},
        {"mnuBackgroundImage", noBytes,
         QStringLiteral("Error opening Background Image:") + noBytes + QStringLiteral(". Please check file and file format.")},
        {"mnuLoadSettings", text, QStringLiteral("No map settings in ") + text + QStringLiteral(". The map keeps its settings.")},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.item) + " " + c.file.toStdString();
        Messages.clear();
        picked = {c.file}; // a dialog shown again is cancelled
        const qint64 sent = Server.bytesStreamed();
        frmCarTracker->menus().item(c.item)->trigger();
        EXPECT_EQ(Messages, QStringList{c.message}) << what;
        const Shown after = Now();
        EXPECT_TRUE(SamePoints(after.Outline, before.Outline)) << what;
        EXPECT_TRUE(SamePoints(after.PitLane, before.PitLane)) << what;
        EXPECT_EQ(after.TrackScreenPoints, before.TrackScreenPoints) << what;
        EXPECT_EQ(after.PitScreenPoints, before.PitScreenPoints) << what;
        EXPECT_EQ(after.MapFile, before.MapFile) << what;
        EXPECT_EQ(after.Folder, before.Folder) << what;
        EXPECT_TRUE(after.Background == before.Background) << what;
        EXPECT_EQ(after.Settings, before.Settings) << what;
        // The race goes on, and every car stays on the map.
        EXPECT_TRUE(WaitFor([&] { return Server.bytesStreamed() > sent && CarsDrawn() == Race.cars; }))
            << what << ": " << CarsDrawn() << " cars drawn";
    }
}

} // namespace
