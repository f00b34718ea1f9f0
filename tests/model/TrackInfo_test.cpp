/*
 * Checks how custom sections are read from the track's INI file into the live section list, and
 * how the track definition is stored in the session database and the INI file. Loading and storing
 * both work on the global LiveTrackData, and stored rows are kept apart by the session code in
 * LiveSessionInfo. The fixture points the folder and file name globals into a temporary directory,
 * so the INI file and the database are created there.
 */
#include "model/TrackInfo.h"

#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "model/DefaultLap.h"
#include "model/TrackConfig.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

struct TrackInfo : ::testing::Test {
    QTemporaryDir dir;

    void SetUp() override
    {
        // Reset first, then set the paths; they must lead into the temporary directory before a
        // test opens a file.
        ResetModelState();
        ProgramFolder = dir.path() + QLatin1Char('/');
        DatabaseFolder = ProgramFolder;
        SettingsBaseName = dir.filePath(QStringLiteral("Lapvane"));
        TrackMapFileName = dir.filePath(QStringLiteral("Track.bmp"));
        LiveSessionInfo.TimeResolution = 1;
    }
    void TearDown() override
    {
        // The databases are closed while their files still exist: the directory is removed only
        // when the fixture is destroyed, after TearDown.
        CloseSessionDatabases();
        ResetModelState();
    }
    // Takes the type as given, since several tests run without the rebuild that would derive it
    // from the name. The distances keep their defaults, and the alias equals the name until a test
    // changes it.
    static TSectionData& section(const char* name, const char* type, const char* start, const char* end, double miles)
    {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.Alias = s.Name;
        s.SectionType = QString::fromLatin1(type);
        s.StartLine = QString::fromLatin1(start);
        s.EndLine = QString::fromLatin1(end);
        s.Length = miles;
        return LiveTrackData.Sections[LiveTrackData.Sections.append(s)];
    }
    static void line(const char* name, double metres)
    {
        TTimeLine l;
        l.Name = QString::fromLatin1(name);
        l.LapDistance = metres;
        LiveTrackData.TimeLines.append(l);
    }
    static int32_t indexOf(const char* name)
    {
        for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i)
            if (LiveTrackData.Sections[i].Name == QLatin1String(name))
                return i;
        return -1;
    }
    // Counts the SectionInfo rows that match the condition. ?1 stands for values[0], as parameters
    // are numbered from 1. A result of -1 means that the query gave no row, which keeps a failure
    // apart from a count of 0.
    static int64_t count(const QString& where, const QVariantList& values)
    {
        lv::Statement st = dbSession->prepare(QStringLiteral("SELECT count(*) FROM SectionInfo WHERE ") + where);
        for (int i = 0; i < values.size(); ++i)
            st.bindValue(i + 1, values[i]);
        return st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
    }
};

} // namespace

TEST_F(TrackInfo, CustomSectionsFromTheTrackIni)
{
    LiveTrackData.TrackLength = 2.5;
    LiveTrackData.CustomDefined = true; // no rebuild: the added sections are seen as loaded
    line("A", 3500);
    line("B", 300);
    line("C", 1000);
    section("S1", "L", "SF", "C", 0.5);
    section("S2", "S", "C", "A", 1.0);
    {
        lv::IniFile ini(TrackIniFileName());
        // The number is the last index read, not a count of entries: with 4, the keys Section_0 to
        // Section_4 are read and Section_5 is not.
        ini.writeInteger(QStringLiteral("Track"), QStringLiteral("Sections"), 4);
        // The spaces, the tab and the lower case must not matter: this entry has to match the
        // existing S1 and not add a new section.
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_0"), QStringLiteral(" s1 \t"));
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_1"), QStringLiteral("S2"));
        // Section_2 missing
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_3"), QStringLiteral("CW"));
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_4"), QStringLiteral("CN"));
        ini.writeString(QStringLiteral("Sections"), QStringLiteral("Section_5"), QStringLiteral("NOTREAD"));
        for (const char* n : {"s1", "S2", "CW", "CN", "NOTREAD"})
            ini.writeString(QString::fromLatin1(n), QStringLiteral("Type"), QStringLiteral("C"));
        ini.writeString(QStringLiteral("CW"), QStringLiteral("Start"), QStringLiteral("A"));
        ini.writeString(QStringLiteral("CW"), QStringLiteral("End"), QStringLiteral("B"));
        ini.writeString(QStringLiteral("Alias"), QStringLiteral("CW"), QStringLiteral("Wrap"));
        ini.writeString(QStringLiteral("CN"), QStringLiteral("Start"), QStringLiteral("NOPE1"));
        ini.writeString(QStringLiteral("CN"), QStringLiteral("End"), QStringLiteral("NOPE2"));
        // The file has to be written before the load below, which reads it from disk.
        ASSERT_TRUE(ini.updateFile());
    }
    LoadCustomSections();
    EXPECT_EQ(LiveTrackData.Sections[0].SectionType, QStringLiteral("C")); // an "L" section turns custom
    EXPECT_EQ(LiveTrackData.Sections[1].SectionType, QStringLiteral("S")); // an "S" section does not
    // The two existing sections plus CW and CN. The missing Section_2 is skipped and does not end
    // the reading.
    ASSERT_EQ(LiveTrackData.Sections.length(), 4);
    EXPECT_EQ(LiveTrackData.SectionCount, 4);
    const TSectionData& cw = LiveTrackData.Sections[indexOf("CW")];
    EXPECT_EQ(cw.Alias, QStringLiteral("Wrap"));
    EXPECT_EQ(cw.SectionType, QStringLiteral("C"));
    EXPECT_DOUBLE_EQ(cw.StartDistance, 3500);
    EXPECT_DOUBLE_EQ(cw.LapDistance, 300);
    // From A to B is 300 - 3500 = -3200 m, so the section crosses the line and a lap is added:
    // about -1.988 + 2.5 = 0.512 miles.
    EXPECT_DOUBLE_EQ(cw.Length, (300 - 3500) / MetresPerMile + 2.5);
    const TSectionData& cn = LiveTrackData.Sections[indexOf("CN")];
    EXPECT_EQ(cn.Alias, QStringLiteral("CN"));
    // Lines that do not exist count as distance 0. The difference is then 0, which also gets a lap
    // added, so the section is as long as the whole track.
    EXPECT_EQ(cn.StartDistance, 0);
    EXPECT_EQ(cn.LapDistance, 0);
    EXPECT_DOUBLE_EQ(cn.Length, 2.5);
    EXPECT_EQ(indexOf("NOTREAD"), -1);

    // A second load appends nothing twice.
    LoadCustomSections();
    EXPECT_EQ(LiveTrackData.Sections.length(), 4);
}

// The presence of STOPTIME tells whether the rebuild ran, since the rebuild inserts it. A track
// marked CustomDefined is rebuilt only while it has no timing lines.
TEST_F(TrackInfo, CustomDefinedTrackRebuildsOnlyWithoutLines)
{
    LiveTrackData.TrackLength = 1;
    section("S1", "", "SF", "I1", 0.5);
    LiveTrackData.CustomDefined = true;
    LoadCustomSections(); // no track INI, no lines: the rebuild runs
    EXPECT_NE(indexOf("STOPTIME"), -1) << ErrorLog.recentLines().join(QLatin1Char('|')).toStdString();

    ResetModelState();
    SetUp();
    line("SF", 0);
    section("S1", "", "SF", "I1", 0.5);
    LiveTrackData.CustomDefined = true;
    LoadCustomSections();
    EXPECT_EQ(indexOf("STOPTIME"), -1);
    // The same lists with the flag cleared: now the rebuild runs although a line exists.
    LiveTrackData.CustomDefined = false;
    LoadCustomSections();
    EXPECT_NE(indexOf("STOPTIME"), -1);
}

TEST_F(TrackInfo, StoreKeepsOtherSessionsSectionRows)
{
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Track.abs"), true)) << LastErrorText.toStdString();
    LiveTrackData.TrackName = QStringLiteral("Oval");
    LiveTrackData.Venue = QStringLiteral("Town");
    LiveTrackData.TrackLength = 1.5;
    section("S1", "S", "SF", "I1", 0.5);
    section("S2", "S", "I1", "SF", 1.0);
    // Set by hand because no rebuild runs here; it is the number expected in the Sections field of
    // the session row.
    LiveTrackData.SectionCount = 2;

    LiveSessionInfo.SessionCode = QStringLiteral("A");
    ASSERT_TRUE(StoreTrackInfo()) << LastErrorText.toStdString();
    EXPECT_TRUE(LiveTrackData.SectionTimesValid);
    LiveSessionInfo.SessionCode = QStringLiteral("B");
    // Storing also sets SectionTimesValid, and a single section without an end line is enough to
    // make it false.
    LiveTrackData.Sections[1].EndLine.clear(); // one section without an end line
    LiveTrackData.Sections[0].Alias = QStringLiteral("Front");
    ASSERT_TRUE(StoreTrackInfo()) << LastErrorText.toStdString();
    EXPECT_FALSE(LiveTrackData.SectionTimesValid);
    // Storing B a second time must replace its rows: there are still 2 afterwards, not 4, and the
    // 2 rows of A remain.
    ASSERT_TRUE(StoreTrackInfo());

    EXPECT_EQ(count(QStringLiteral("SessionCode = ?1"), {QStringLiteral("A")}), 2);
    EXPECT_EQ(count(QStringLiteral("SessionCode = ?1"), {QStringLiteral("B")}), 2);
    // ID is the section's index from 0, and Length is stored in inches: 1 mile is 63360, and half
    // a mile, as in S1, is 31680.
    EXPECT_EQ(count(QStringLiteral("SessionCode = ?1 AND ID = 1 AND Name = 'S2' AND Length = ?2"),
                    {QStringLiteral("B"), 63360}),
              1);
    EXPECT_EQ(count(QStringLiteral("SessionCode = ?1 AND ID = 0 AND Start = 'SF' AND \"End\" = 'I1' AND Length = ?2"),
                    {QStringLiteral("A"), 31680}),
              1);

    // One SessionInfo row per session code, updated in place.
    EXPECT_EQ(tblSessionInfo->recordCount(), 2);
    ASSERT_TRUE(tblSessionInfo->locate(u"SessionCode", {QStringLiteral("B")}));
    EXPECT_EQ(tblSessionInfo->asText(u"TrackName"), QStringLiteral("Oval"));
    EXPECT_EQ(tblSessionInfo->asText(u"Venue"), QStringLiteral("Town"));
    EXPECT_DOUBLE_EQ(tblSessionInfo->asDouble(u"TrackLength"), 1.5);
    EXPECT_EQ(tblSessionInfo->asInt(u"Sections"), 2);

    // Aliases went to the track INI.
    EXPECT_EQ(lv::IniFile(TrackIniFileName()).readString(QStringLiteral("Alias"), QStringLiteral("S1")),
              QStringLiteral("Front"));
}

// No database has been opened here, so the store must return false and leave a message in
// LastErrorText.
TEST_F(TrackInfo, StoreWithoutDatabaseFailsCleanly)
{
    section("S1", "S", "SF", "I1", 0.5);
    EXPECT_FALSE(StoreTrackInfo());
    EXPECT_FALSE(LastErrorText.isEmpty());
}
