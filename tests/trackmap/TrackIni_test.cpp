// The track INI: reading the local track definition, writing it back, and
// re-basing the point lists on a new control line.

#include "MapFixture.h"

#include "model/DefaultLap.h"
#include "model/Registry.h"
#include "trackmap/MapLoad.h"
#include "util/IniFile.h"

namespace {

// Exercises the track definition held in globals: tests fill LiveTrackData, the point lists and
// TrackMapFileName, then call the rebasing, load or save code and check those globals and the INI
// on disk. TrackMapFileName has to be set before a load or save, because the INI is looked for
// beside that CSV under the same base name. The rebasing tests work on points in memory and need
// no files. The last test chains both directions, saving a definition, comparing it with a stored
// file and loading it into cleared globals.
class TrackIni : public MapTest {
protected:
    static TTimeLine TimeLine(const char* name, double distance)
    {
        TTimeLine t;
        t.Name = QString::fromLatin1(name);
        t.TrackLine = t.Name;
        t.LapDistance = distance;
        return t;
    }
};

TEST_F(TrackIni, ValidateTrackRotatesOntoTheNewControlLine)
{
    // Seven points for a length of 6 make a closed outline: point 6 lies on the control line
    // again, just like point 0. The rotation has to drop one of that pair.
    for (int i = 0; i < 7; ++i)
        TrackPoints.push_back({double(i), double(i), 0, 0, false});
    PitLanePoints = TrackPoints;
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.PitControlLine = QStringLiteral("SFP");
    LiveTrackData.TrackLengthMeters = 6;
    LiveTrackData.TimeLines.append(TimeLine("SF", 0));
    LiveTrackData.TimeLines.append(TimeLine("T1", 2.5));

    ValidateTrackPoints(QStringLiteral("T1"), QStringLiteral("SFP"));
    std::vector<double> xs;
    for (const TTrackArray& p : TrackPoints)
        xs.push_back(p.X);
    // T1 at 2.5 falls between points 2 and 3, so the list starts at the point before the line. It
    // runs on to 6, skips the duplicate 0, continues with 1 and repeats 2 to close the loop, which
    // keeps the count at seven.
    EXPECT_EQ(xs, (std::vector<double>{2, 3, 4, 5, 6, 1, 2}));
    EXPECT_EQ(GpsReferenceIndex, 5);
    // The first point lies 0.5 before the new line, so its distance goes negative and is wrapped
    // by the track length: 2 - 2.5 + 6 = 5.5. The next point is the first one past the line, at 3
    // - 2.5 = 0.5.
    EXPECT_DOUBLE_EQ(TrackPoints[0].LapDistance, 2 - 2.5 + 6);
    EXPECT_DOUBLE_EQ(TrackPoints[1].LapDistance, 0.5);
    EXPECT_DOUBLE_EQ(TrackPoints[5].LapDistance, 1 - 2.5 + 6);
    EXPECT_EQ(LiveTrackData.ControlLine, QStringLiteral("T1"));
    EXPECT_EQ(LiveTrackData.StartLine, QStringLiteral("T1"));
    EXPECT_TRUE(LiveTrackData.TimeLines.isEmpty()); // the feed's next records rebuild them
    EXPECT_EQ(LiveTrackData.TrackRecordText, QStringLiteral("X"));
    EXPECT_EQ(PitLanePoints[0].X, 0); // an unknown pit control line changes nothing
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(TrackIni, ValidateTrackWithUnknownOrCurrentLines)
{
    for (int i = 0; i < 7; ++i)
        TrackPoints.push_back({double(i), double(i), 0, 0, false});
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.PitControlLine = QStringLiteral("SFP");
    LiveTrackData.TimeLines.append(TimeLine("SF", 0));

    ValidateTrackPoints(QStringLiteral("XX"), QStringLiteral("YY"));
    // Only the track control line is reported; the unknown pit line YY adds no second message.
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Track Control Line (XX) not found.")});
    EXPECT_EQ(TrackPoints[1].X, 1);
    EXPECT_EQ(LiveTrackData.ControlLine, QStringLiteral("SF"));

    // Preset to another value so that the reset to X shows. Naming the current lines leaves the
    // points alone but still resets this text.
    LiveTrackData.TrackRecordText = QStringLiteral("$T");
    ValidateTrackPoints(QStringLiteral("SF"), QStringLiteral("SFP"));
    EXPECT_EQ(TrackPoints[1].X, 1);
    EXPECT_EQ(LiveTrackData.TrackRecordText, QStringLiteral("X"));
}

TEST_F(TrackIni, SectionsFromDistancesAndTheCorrectedKeysWrittenBack)
{
    Write(QStringLiteral("Track.csv"), Line(4));
    // PitLane and InLap hold names that the load replaces, and OutLap is absent, so both
    // correcting and filling in a key are covered.
    Write(QStringLiteral("Track.ini"),
          QStringLiteral("[Track]\nName=Oval\nVenue=Here\nSections=3\nLength=2.5\nPitLane=PL\nInLap=IN\n"
                         "[Sections]\nSection_0=S1\nSection_1=S2\nSection_2=S3\n"
                         "[S1]\nLapDistance=1000\nType=S\n[S2]\nLapDistance=2500\nType=S\n[S3]\nLapDistance=4000\nType=S\n"
                         "[GPS]\nSF_Latitude=60\nLongitudeScale=5\nLatitudeScale=0\n"));
    TrackMapFileName = Folder + QStringLiteral("Track.csv");
    LiveSessionInfo.TimeResolution = 10;
    MapHost.MainWindowExists = [] { return true; };
    TMapView view;
    const QString caption = LoadTrackIni(view);
    EXPECT_EQ(caption, QStringLiteral("Set SF (SF/SFP)"));
    EXPECT_EQ(LiveTrackData.TrackName, QStringLiteral("Oval"));
    // A missing section gives -1, so the comparison fails instead of indexing the array with a
    // negative number.
    const auto length = [](const char* name) {
        const int32_t i = GetSectionIndex(QString::fromLatin1(name));
        return i < 0 ? -1.0 : LiveTrackData.Sections[i].Length * 1609.344;
    };
    // Sections 0 and 1 are measured from the control line.
    EXPECT_DOUBLE_EQ(length("S1"), 1000);
    EXPECT_DOUBLE_EQ(length("S2"), 2500);
    // From the third section on, the length is the difference of neighbouring distances: 4000 -
    // 2500 = 1500.
    EXPECT_DOUBLE_EQ(length("S3"), 1500);
    ASSERT_GE(SectionTimesScratch.length(), 3);
    // No lap has been timed, so the section time comes from the length: 1500 m is 0.932 miles, and
    // times 14.4 * 1000 * 10 that rounds to 134216. The last factor matches the TimeResolution set
    // before the load.
    EXPECT_EQ(SectionTimesScratch[2].SectionTime, qRound(1500 / 1609.344 * 14.4 * 1000 * 10));
    EXPECT_DOUBLE_EQ(GpsLatitudeScale, 111320);
    // 111320 * cos(60°) = 55660, from the SF_Latitude in the file; the stored LongitudeScale of 5
    // is ignored.
    EXPECT_NEAR(GpsLongitudeScale, 55660, 1e-6); // computed, not read
    EXPECT_EQ(PitLaneLine, QStringLiteral("L2"));
    const lv::IniFile written(Folder + QStringLiteral("Track.ini"));
    EXPECT_EQ(written.readString(QStringLiteral("Track"), QStringLiteral("PitLane")), QStringLiteral("L2"));
    EXPECT_EQ(written.readString(QStringLiteral("Track"), QStringLiteral("InLap")), QStringLiteral("L4"));
    EXPECT_EQ(written.readString(QStringLiteral("Track"), QStringLiteral("OutLap")), QStringLiteral("L3"));
}

TEST_F(TrackIni, NothingSavedWithoutTheOutline)
{
    TrackMapFileName = Folder + QStringLiteral("Gone.csv");
    LiveTrackData.TrackName = QStringLiteral("Oval");
    // The track has a name, but Gone.csv was never written, so the save returns false and leaves
    // no INI behind.
    EXPECT_FALSE(SaveTrackIni(TMapView()));
    EXPECT_FALSE(QFileInfo::exists(Folder + QStringLiteral("Gone.ini")));
}

TEST_F(TrackIni, SaveWritesTheGoldenFileAndReadsBack)
{
    // The outline must exist on disk before SaveTrackIni will write anything.
    Write(QStringLiteral("Track.csv"), Line(4));
    TrackMapFileName = Folder + QStringLiteral("Track.csv");
    // A reference to the global, so the later assignment through t clears the very definition that
    // LoadTrackIni fills.
    TTrackData& t = LiveTrackData;
    t.TrackName = QStringLiteral("Oval");
    t.Venue = QStringLiteral("Here");
    t.SectionCount = 2;
    t.LSections = 1;
    t.SSections = 1;
    t.TrackLength = 1.5;
    t.InLap = QStringLiteral("L4");
    t.OutLap = QStringLiteral("L3");
    TSectionData s1;
    s1.Name = QStringLiteral("S1");
    s1.Alias = QStringLiteral("Turn 1");
    s1.SectionType = QStringLiteral("S");
    s1.StartLine = QStringLiteral("SF");
    s1.EndLine = QStringLiteral("T1");
    s1.LapDistance = 800.5;
    s1.Length = 0.5;
    s1.X = 12;
    s1.Y = -7;
    TSectionData c1;
    c1.Name = QStringLiteral("C1");
    c1.Alias = QStringLiteral("Back");
    c1.SectionType = QStringLiteral("C");
    c1.X = 5; // only one of X, Y set: no position written
    t.Sections.append(s1);
    t.Sections.append(c1);
    TTimeLine sf = TimeLine("SF", 0);
    sf.TempLocationX = 3;
    sf.TempLocationY = 4;
    t.TimeLines.append(sf);
    TMapView view;
    view.Scale = 0.25;
    view.OffsetX = 10;
    view.OffsetY = -20;
    view.CustomLabels.push_back({1, 2, QStringLiteral("Pits"), true, QStringLiteral("Arial"), 9, 255, 1});
    view.CustomLabels.push_back(TLabelLocations()); // no caption, no font
    ASSERT_TRUE(SaveTrackIni(view));

    QFile out(Folder + QStringLiteral("Track.ini"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly | QIODevice::Text));
    QFile golden(QStringLiteral(LAPVANE_SOURCE_DIR "/tests/trackmap/data/Track.ini"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString written = QString::fromUtf8(out.readAll());
    EXPECT_EQ(written, QString::fromUtf8(golden.readAll())) << written.toStdString();
    // Never set above: the save itself leaves it at 1, matching the one section of type C.
    EXPECT_EQ(t.CustomSectionCount, 1);

    // Read back into an empty definition.
    t = TTrackData();
    TMapView back;
    back.AutoResize = true;
    LoadTrackIni(back);
    // Sections are found by name, so the check doesn't depend on the order in which they are
    // loaded.
    const int32_t s1i = GetSectionIndex(QStringLiteral("S1"));
    ASSERT_GE(s1i, 0);
    EXPECT_GE(GetSectionIndex(QStringLiteral("C1")), 0);
    EXPECT_EQ(t.Sections[s1i].X, 12);
    EXPECT_EQ(t.Sections[s1i].Y, -7);
    EXPECT_EQ(t.Sections[s1i].EndLine, QStringLiteral("T1"));
    EXPECT_EQ(back.Scale, 0.25);
    EXPECT_EQ(back.OffsetY, -20);
    ASSERT_EQ(back.CustomLabels.size(), 2u);
    EXPECT_EQ(back.CustomLabels[0].Caption, QStringLiteral("Pits"));
    EXPECT_EQ(back.CustomLabels[0].FontColor, 255);
    EXPECT_EQ(back.CustomLabels[1].Caption, QStringLiteral("1")); // no section written: the index
}

} // namespace
