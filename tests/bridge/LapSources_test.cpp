// One lap brought by each timing system: the feed's "$C" record, the bridge's
// Lap object and its Results object. The car's "LAP" section entry and the
// SessionLog row come from the same model routines; the columns a source
// fills differently are listed with the reason.
#include "BridgeTestSupport.h"
#include "feed/RelayTestSupport.h"

#include "bridge/Decoders.h"
#include "feed/FeedBuffer.h"
#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "platform/DbTable.h"
#include "util/IniFile.h"

#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

enum class TSource { Feed, BridgeLap, BridgeResults };

const char* NameOf(TSource s)
{
    switch (s) {
    case TSource::Feed: return "feed $C";
    case TSource::BridgeLap: return "bridge Lap";
    case TSource::BridgeResults: return "bridge Results";
    }
    return "";
}

// What a source left: the car's lap 5 "LAP" entry (when it made one) and its SessionLog row.
struct TLapOutcome {
    bool HasEntry = false;
    TSectionTimes Entry;
    std::map<QString, QVariant> Row;
};

class LapSources : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    // A fresh session of one car in class GT on a track whose only section is "LAP".
    void StartSession()
    {
        ResetModelState();
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        DatabaseFolder = ProgramFolder + QStringLiteral("db/");
        QDir().mkpath(DatabaseFolder);
        TSessionInfo& s = LiveSessionInfo;
        s.TimeResolution = 1;
        s.NullTime = 3;
        s.RunType = QStringLiteral("R");
        s.SessionCode = QStringLiteral("R1.L");
        GetTimeLineIndex(QStringLiteral("SF"), true);
        LiveTrackData.ControlLineIndex = 0;
        TSectionData lap;
        lap.Name = QStringLiteral("LAP");
        lap.StartLine = QStringLiteral("SF");
        lap.EndLine = QStringLiteral("SF");
        LiveTrackData.Sections.append(lap);
        LiveTrackData.SectionCount = 1;
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("laps%1.abs").arg(++m_sessions), true));
        const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, true, -1, -1, false);
        ASSERT_GE(i, 0);
        LiveCompetitors[i].ClassName = QStringLiteral("GT");
        LiveCompetitors[i].DriverName = QStringLiteral("Ann Driver");
    }

    // Lap 5 of car 7: 90.125 s, finished 7:30.250 into the race, in first place.
    void Bring(TSource source)
    {
        switch (source) {
        case TSource::Feed: {
            TTimeGear gear;
            lv::IniFile empty;
            gear.LoadSettings(empty);
            gear.SetFilter(TTimeGear::fsTenthMs, false); // ticks are milliseconds
            TFeedBuffer buffer;
            const QByteArray sep(1, FeedFieldSeparator);
            buffer.append("$C" + sep + "N" + sep + "5" + sep + "R1.L" + sep + "1" + sep + "7" + sep + "" + sep + "5" + sep
                          + "6DECA" + sep + "1600D" + sep + "T" + sep + "1600D" + sep + "5" + sep + "0" + sep + "0" + sep
                          + "0" + sep + "0" + sep + "" + sep + "" + sep + "Active" + sep + "G" + sep + "0" + sep + "0"
                          + sep + "3" + sep + "1" + sep + "Ann Driver" + sep + "28\r\n");
            gear.ProcessRecord(buffer);
            break;
        }
        case TSource::BridgeLap:
        case TSource::BridgeResults: {
            RegisterBridgeDecoders();
            TTestModule module(m_dir.path());
            module.activeRunId = 1001;
            if (source == TSource::BridgeLap)
                module.Feed(R"(+Kestra.Data.Lap:{"Id":1,"RunId":1001,"CarNo":"7","LapCount":5,"ElapsedTime":"0:07:30.25",)"
                            R"("EntryTime":17184600000000000,"LapTime":90125000,"Pit":false,"FlagState":0,"LeaderLap":5,)"
                            R"("Telemetry":{"OvertakeRemaining":40},"Diff":{"Time":0,"Laps":0},"Gap":{"Time":0,"Laps":0}})"
                            "\r\n");
            else
                module.Feed(R"(*Kestra.Data.Results:{"Id":501,"RunId":1001,"CarNo":"7","Rank":1,"Laps":5,"StartPosition":3,)"
                            R"("LastLap":{"Time":90125000},"BestLap":{"Time":90125000,"Number":5},"TotalTime":450250000,)"
                            R"("Status":"Active","LapsLed":1,"Telemetry":{"OvertakeRemaining":40}})"
                            "\r\n");
            break;
        }
        }
    }

    TLapOutcome Outcome()
    {
        TLapOutcome o;
        const int32_t i = FindOrAddCompetitor(QStringLiteral("7"), -1, false);
        EXPECT_GE(i, 0);
        const TCompetitorInfo& c = LiveCompetitors[i];
        if (c.LapTimes.length() > 5 && !c.LapTimes[5].Sections.isEmpty()
            && c.LapTimes[5].Sections[0].SectionName == QLatin1String("LAP")) {
            o.HasEntry = true;
            o.Entry = c.LapTimes[5].Sections[0];
        }
        lv::Table* log = tblSessionLog;
        EXPECT_TRUE(log);
        if (log && log->first() && !log->eof()) {
            for (int f = 0; f < log->fieldCount(); ++f)
                o.Row[log->field(f).name] = log->value(f);
        }
        CloseSessionDatabases();
        return o;
    }

    QTemporaryDir m_dir;
    int m_sessions = 0;
};

TEST_F(LapSources, OneLapFromEachSourceGivesTheSameEntryAndSessionLogRow)
{
    std::map<TSource, TLapOutcome> got;
    for (TSource s : {TSource::Feed, TSource::BridgeLap, TSource::BridgeResults}) {
        StartSession();
        Bring(s);
        got[s] = Outcome();
        ASSERT_FALSE(got[s].Row.empty()) << NameOf(s) << " wrote no SessionLog row";
    }
    ResetModelState();

    // The "LAP" entry: the Lap object times no section (the Results object
    // that follows it fills the lap's entry).
    const TLapOutcome& feed = got[TSource::Feed];
    const TLapOutcome& results = got[TSource::BridgeResults];
    EXPECT_FALSE(got[TSource::BridgeLap].HasEntry);
    ASSERT_TRUE(feed.HasEntry);
    ASSERT_TRUE(results.HasEntry);
    for (const TLapOutcome* o : {&feed, &results}) {
        EXPECT_EQ(o->Entry.Lap, 5);
        EXPECT_EQ(o->Entry.SectionTime, 90125);
        EXPECT_EQ(o->Entry.ElapsedTime, 450250);
        EXPECT_EQ(o->Entry.EntryTime, 360125);
        EXPECT_EQ(o->Entry.ExitTime, 450250);
        EXPECT_EQ(o->Entry.SectionRank, 1);
        // A lap letter is no car status: the entry reads "U" from both.
        EXPECT_EQ(o->Entry.Status, QStringLiteral("U"));
    }
    // Meant to differ: the feed's lap ends at the record's elapsed time and
    // flag; the Results object gives neither a time of day nor a flag.
    EXPECT_EQ(feed.Entry.TOD, 450250);
    EXPECT_EQ(feed.Entry.TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(results.Entry.TOD, 0);
    EXPECT_EQ(results.Entry.TrackStatus, QString());

    // The SessionLog row: the same in every column but those listed.
    const std::map<QString, const char*> meantToDiffer = {
        {QStringLiteral("TimeStamp"), "the clock of the moment it was written"},
        {QStringLiteral("TOD"), "the Lap object's own time of day of the lap; the others the session start plus elapsed"},
        {QStringLiteral("TrackStatus"), "the feed's flag letter, the Lap object's flag name; the Results object has none"},
        {QStringLiteral("OverallRank"), "a standing column: the Lap object leaves it to the Results object"},
        {QStringLiteral("LapsLed"), "the feed's record counts them; the Results object's are only mirrored"},
        {QStringLiteral("PitStops"), "a standing column: the Lap object leaves it to the Results object"},
        {QStringLiteral("LastPitLap"), "a standing column: the Lap object leaves it to the Results object"},
        {QStringLiteral("GreenFlagStops"), "a standing column: the Lap object leaves it to the Results object"},
        {QStringLiteral("OverallBestTime"), "a standing column: the Lap object leaves it to the Results object"},
        {QStringLiteral("GapOnTrack"), "a gap on track: the Lap object leaves it to the Results object"},
        {QStringLiteral("MinimumGap"), "a gap on track: the Lap object leaves it to the Results object"},
        {QStringLiteral("MinGapOnStraights"), "a gap on track: the Lap object leaves it to the Results object"},
        {QStringLiteral("PriorCar"), "a gap on track: the Lap object leaves it to the Results object"},
        {QStringLiteral("FastTime"), "the Lap object gives no best lap"},
        {QStringLiteral("FastLap"), "the Lap object gives no best lap"},
        {QStringLiteral("LeaderLap"), "the Lap object names the leader's lap, the feed's lap the one before the leader's current lap; a Results lap has none"},
        {QStringLiteral("StartPosition"), "the Lap object gives no start position"},
        {QStringLiteral("TireType"), "the Lap object names the tyre; the others keep the car's letter"},
        {QStringLiteral("Rank"), "the Lap object gives no place"},
        {QStringLiteral("Id"), "the row's own number"},
        {QStringLiteral("TransponderID"), "the feed's record names the transponder (none: 0); the bridge names none (-1)"},
    };
    for (const auto& [column, value] : feed.Row) {
        if (meantToDiffer.count(column))
            continue;
        for (TSource s : {TSource::BridgeLap, TSource::BridgeResults}) {
            const auto it = got[s].Row.find(column);
            ASSERT_NE(it, got[s].Row.end()) << column.toStdString();
            EXPECT_EQ(it->second.toString(), value.toString())
                << column.toStdString() << ": " << NameOf(s) << " against the feed";
        }
    }
    // The listed columns that the feed and the Results object still share.
    for (const char* column : {"OverallRank", "FastTime", "FastLap", "StartPosition", "Rank"}) {
        const QString name = QString::fromLatin1(column);
        EXPECT_EQ(results.Row.at(name).toString(), feed.Row.at(name).toString()) << column;
    }
}

} // namespace
