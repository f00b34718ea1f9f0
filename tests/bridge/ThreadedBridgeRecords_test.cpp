// The same fake-bridge session decoded on the main thread and on the bridge
// message thread (its model work handed over): the session snapshot, the
// mirror and session rows, the output lines and the debug log agree, apart
// from what the thread does differently by design (no lap or crossing log
// rows, a section line only once its time is received again unchanged, a flag
// without a run under run 0, a new event on days of its own named before its
// row is posted).
#include "BridgeDecoderFixture.h"

#include "bridge/BridgeHost.h"
#include "bridge/EntryDecoders.h"

#include "bridge/BridgeMessageThread.h"
#include "bridge/BridgeOutput.h"
#include "bridge/KestraTime.h"
#include "feed/FeedGlobals.h"
#include "model/Globals.h"
#include "bridgesim/BridgeSim.h"
#include "model/SessionDatabase.h"
#include "model/Snapshot.h"

#include <QBuffer>
#include <QRegularExpression>

namespace {

// Runs one fake-bridge byte stream through the decoder twice, on the main thread and on the
// message thread, and compares what each pass leaves behind. Decode is the core: it rebuilds the
// model and a fresh module, feeds the log one way or the other, and copies the results into an
// Outcome. Model, module and tables are shared globals that the next Decode replaces, so a check
// that reads them directly sees the latest pass only, which is the threaded one wherever both are
// run before checking. A line crossing of run 7 ends each log and tells the threaded pass when to
// stop waiting.
QByteArray Units(int64_t days, double seconds)
{
    return QByteArray::number(qlonglong(days * kKestraUnitsPerDay + int64_t(seconds * kKestraUnitsPerSecond)));
}

// Every row of a table, its columns joined, in the table's order.
QStringList RowsOf(lv::Table* t, const QList<int>& skip = {})
{
    // A missing or closed table gives an empty list, the same as an open table without rows. Two
    // closed tables therefore compare as equal, and a test that needs rows to exist has to ask for
    // them separately.
    QStringList rows;
    if (!t || !t->isActive())
        return rows;
    for (bool more = t->first(); more && !t->eof(); more = t->next()) {
        QStringList cells;
        // A skipped column still puts a dash in its place, so the other cells keep their positions
        // and a row has the same number of cells whichever columns are left out.
        for (int f = 0; f < t->fieldCount(); ++f)
            cells << (skip.contains(f) ? QStringLiteral("-") : t->value(f).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The debug log without its banner and with the clock's stamps blanked.
QStringList DebugLines(const QString& text)
{
    QStringList lines;
    // Two passes never run at the same moment, so a raw log would differ in its stamps alone. The
    // fraction is optional: both "2024-06-15 14:00:07" and "2024-06-15 14:00:07.123" become <t>.
    static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d+:\\d\\d:\\d\\d(\\.\\d+)?"));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        // Both marks are needed for a line to be dropped as the banner. A line with dashes alone,
        // or with the name alone, stays in the comparison.
        if (line.startsWith(QStringLiteral("---")) && line.contains(QStringLiteral("Kestra")))
            continue;
        lines << line.replace(stamp, QStringLiteral("<t>"));
    }
    return lines;
}

// Types whose decoder is not set get the mirror frame alone, so their rows are there.
template <size_t Row>
void MirrorOnly(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // The row number is a template argument because a decoder is handed only the context and the
    // JSON. Each instantiation is a function of its own that can look up its object type in the
    // dispatch table.
    DecodeMirrorObject(ctx, {QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType), {}, {}}, json);
}
// Room for more rows than the table has, so that a new row is covered too.
constexpr size_t kRowsAtMost = 64;
// Expands to one conditional per index from 0 to 63. The size test comes first, so an index past
// the end of the table reads neither the saved list nor the table. The decoders are saved before
// the first one is set, and the returned list still has null where none was set, which lets
// TearDown put exactly that state back.
template <size_t... Rows>
std::vector<TBridgeDecoder> MirrorOnlyWhereUnset(std::index_sequence<Rows...>)
{
    std::vector<TBridgeDecoder> before;
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        before.push_back(row.Decoder);
    ((Rows < before.size() && !before[Rows]
          ? void(SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &MirrorOnly<Rows>))
          : void()),
     ...);
    return before;
}

} // namespace

// Fixture for the two-way runs. It fills the unset decoder rows for the length of a test, counts
// the track validations, and offers the log builders, Decode and the comparison loop that the
// tests share.
class ThreadedBridgeRecords : public BridgeDecoderTest {
protected:
    // What one pass left behind, copied out by value so that it outlives the module and the model,
    // both of which the next Decode replaces.
    struct Outcome {
        QByteArray snapshot;
        // Keyed by the table's index in the mirror database, while the session tables below are
        // keyed by name so that a test can treat single logs differently.
        std::map<size_t, QStringList> mirror;
        std::map<QString, QStringList> session;
        QList<QByteArray> feed;
        QStringList debug;
        int32_t laps = 0, crossings = 0, sections = 0;
        int validations = 0; // the track's control lines checked by a definition
        QString eventName;
        // The loop ids the timing lines carry: only the thread sets them, so the
        // snapshot is taken without them and they are compared on their own.
        std::map<QString, int32_t> loopIndex;
    };

    void SetUp() override
    {
        BridgeDecoderTest::SetUp();
        ASSERT_LE(BridgeDispatchTable().size(), kRowsAtMost);
        m_before = MirrorOnlyWhereUnset(std::make_index_sequence<kRowsAtMost>());
        StartOutput();
        // Counted where the model lives: a hand-over runs it on this thread.
        BridgeHost.ValidateTrack = [this](const QString&, const QString&) { ++m_validations; };
    }
    void TearDown() override
    {
        // The validation callback holds a pointer to this fixture, so it is cleared before the
        // fixture goes away. The decoders are put back last, including the null ones, so later
        // tests find the dispatch table as it was.
        BridgeHost = {};
        BridgeDecoderTest::TearDown();
        for (size_t i = 0; i < m_before.size(); ++i)
            SetBridgeDecoder(BridgeDispatchTable()[i].ObjectType, m_before[i]);
    }

    // The generated session with the kinds it lacks, and one crossing of
    // another run last, whose count shows the thread is through.
    QByteArray Session(int* crossingLines)
    {
        lv::feedsim::GeneratorOptions o;
        o.cars = 3;
        o.laps = 5;
        o.sections = 2;
        o.stintLaps = 2;
        QByteArray log;
        for (const QByteArray& kind : lv::bridgesim::objectsFromSession(o).kinds)
            for (const QByteArray& line : lv::bridgesim::objectsFromSession(o).byKind.value(kind))
                log += line;
        log += "*Kestra.Data.Weather:{\"Id\":1,\"MessageTime\":" + Units(19889, 50400)
            + ",\"AmbientTemperature\":78.5,\"RelativeHumidity\":40,\"WindSpeed\":7.5,\"WindDirection\":\"NNW\"}\r\n";
        log += "*Kestra.Data.HeartBeat:{\"TimeOfDay\":" + Units(19889, 50460) + "}\r\n";
        // Text where a number of ticks belongs: the failing path has to leave the same rows and
        // the same debug lines both ways.
        log += "*Kestra.Data.HeartBeat:{\"TimeOfDay\":\"noon\"}\r\n";
        log += "*Kestra.Data.BaseTelemetry:{\"Id\":\"t-1\",\"SeriesId\":31,\"Number\":\"1\",\"TimeOfDay\":" + Units(19889, 50470)
            + ",\"Speed\":187.5,\"RPM\":11250,\"Gear\":6,\"FuelUsed\":12.5,\"HybridData\":{\"PctRemain\":55.5,\"DeployActive\":true}}\r\n";
        log += "*Kestra.Data.BaseTelemetry:{\"Id\":\"t-2\",\"SeriesId\":31,\"Number\":\"99\",\"Speed\":100}\r\n";
        // A negative lap time inside a full session. The edge cases below show what it turns into:
        // 0 in the model as well as in the mirror row.
        log += "*Kestra.Data.Lap:{\"Id\":9999,\"RunId\":1001,\"CarNo\":\"1\",\"LapCount\":3,\"LapTime\":-5000}\r\n";
        log += "*Kestra.Data.Flag:{\"Id\":9001,\"FlagState\":1,\"StartTime\":" + Units(19889, 50500) + "}\r\n";
        log += "+Kestra.Data.LineCrossing:{\"Id\":99999,\"RunId\":7,\"CarNo\":\"1\"}\r\n";
        *crossingLines = int(log.count("Kestra.Data.LineCrossing:"));
        return log;
    }

    // The generated session's objects up to the first live record: event,
    // track, loops, sections, segments, sequences, the track solution (which
    // defines the track), teams, entrants, drivers, competitors. Without the
    // run, which would make the session follow it: the cases that need one
    // send their own.
    QByteArray Head()
    {
        lv::feedsim::GeneratorOptions o;
        o.cars = 2;
        o.laps = 2;
        o.sections = 2;
        const lv::bridgesim::BridgeObjects objects = lv::bridgesim::objectsFromSession(o);
        QByteArray head;
        for (const QByteArray& kind : objects.kinds)
            if (!QList<QByteArray> {"LAP", "LINECROSSING", "SECTIONTIME", "RESULTS", "FLAG", "PITSTOP", "RUN", "HEARTBEAT",
                                    "WEATHER", "TRACKTEMPERATURE"}.contains(kind))
                for (const QByteArray& line : objects.byKind.value(kind))
                    head += line;
        return head;
    }

    // prepare: the model as a case wants it, after the track is set up.
    Outcome Decode(QByteArray log, int crossingLines, bool threaded, int64_t activeRun = kRun, bool overrideRun = false,
                   const std::function<void()>& prepare = {})
    {
        if (crossingLines < 0) {
            log += "+Kestra.Data.LineCrossing:{\"Id\":99999,\"RunId\":7,\"CarNo\":\"1\"}\r\n";
            crossingLines = int(log.count("Kestra.Data.LineCrossing:"));
        }
        module.reset();
        Renew();
        // These values become the key of the session rows. The cases look up "R1", and a case that
        // follows a run expects the run's own code to have replaced it.
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        LiveSessionInfo.TimeResolution = 1;
        // The track as its objects describe it (lines by loop name, sections by name).
        static const QRegularExpression name(QStringLiteral("\"Name\":\"([^\"]*)\""));
        // The lines and sections are made from the log before any decoding, so both passes start
        // from the same track. The colon in the match matters: "Kestra.Data.Section:" does not
        // also catch SectionTime records. An object without a name is passed over, which is why
        // the nameless loop of a later test gets no timing line here.
        for (const QByteArray& line : log.split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QRegularExpressionMatch m = name.match(text);
            if (!m.hasMatch())
                continue;
            if (line.contains("Kestra.Data.Loop:"))
                GetTimeLineIndex(m.captured(1), true);
            if (line.contains("Kestra.Data.Section:")) {
                TSectionData& s = LiveTrackData.Sections[LiveTrackData.Sections.append(TSectionData {})];
                s.Name = m.captured(1);
                // A starting type only. Some cases check that it was replaced, such as S1 turning
                // into "S" once a track solution has defined the track.
                s.SectionType = QStringLiteral("T");
                LiveTrackData.SectionCount = LiveTrackData.Sections.length();
            }
        }
        // Runs after the defaults and the track are in place and before the module exists, so a
        // case can override either, for example TimeResolution 10 or a shorter list of timing
        // lines.
        if (prepare)
            prepare();
        static int n = 0;
        // A folder per run: the debug log is the day's file of its folder.
        const QString folder = m_dir.path() + QStringLiteral("/run%1").arg(++n);
        QDir().mkpath(folder);
        module = std::make_unique<TTestModule>(folder, folder + QStringLiteral("/mirror.abs"));
        module->activeRunId = activeRun;
        module->overrideRun = overrideRun;
        module->Output = output.get();
        // Set back after the preparation and before the feed, so that only validations caused by
        // the log are counted.
        m_validations = 0;
        for (auto& gate : module->Switches.ObjectGates)
            gate = true;
        // What the last run sent is in before this run's lines are collected.
        EXPECT_TRUE(WaitFor([&] { return AllDelivered(); }));
        // The client outlives the passes, so its buffer still holds the previous pass's lines.
        // Clearing it before they had all arrived would let the late ones be counted for this
        // pass.
        client->data.clear();
        if (threaded) {
            // The flag is cleared before the thread starts, and the data goes in once it is
            // running. The model work handed over runs on this thread, so it has to get done
            // during the wait below. The thread is stopped before anything is collected, so the
            // outcome is not read while records are still being decoded.
            module->mainThread = false;
            module->StartMessageThread();
            module->KestraBridgeClientDataAvailable(log);
            EXPECT_TRUE(WaitFor([&] { return module->LineCrossingsCount >= crossingLines; }));
            module->StopMessageThread();
        } else {
            // The same run function, called directly on this thread for as long as a complete line
            // remains after the read position. A tail without its line end would be left
            // undecoded, so every record in these logs ends with a carriage return and a line
            // feed.
            module->Feed(log);
            while (module->tmpstream.indexOf("\r\n", module->tmpstreamPos) >= 0)
                module->KestraBridgeMessageThreadRun();
        }
        Outcome r;
        // The ids are moved out of the model and set to 0 before the snapshot is written, since
        // only the thread sets them and the snapshots would otherwise differ. A check that wants
        // an id has to read it from the outcome: the live line holds 0 by then.
        for (int32_t i = 0; i < LiveTrackData.TimeLines.length(); ++i) {
            TTimeLine& line = LiveTrackData.TimeLines[i];
            r.loopIndex[line.Name] = line.ZorvikLoopIndex;
            line.ZorvikLoopIndex = 0;
        }
        r.laps = module->LapCount;
        r.crossings = module->LineCrossingsCount;
        r.sections = module->SectionTimesCount;
        QBuffer buffer(&r.snapshot);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(WriteSessionSnapshot(buffer));
        // The mirror tables are walked by index until there is none, so a table added to the
        // mirror is compared without a change here.
        for (size_t i = 0; module->KestraDatabase.Table(i); ++i)
            r.mirror[i] = RowsOf(module->KestraDatabase.Table(i));
        const std::pair<const char*, lv::Table*> tables[] = {{"Competitors", tblCompetitors}, {"Session", tblSession},
            {"SessionLog", tblSessionLog}, {"SessionInfo", tblSessionInfo}, {"SectionLog", tblSectionLog},
            {"LineCrossingLog", tblLineCrossingLog}, {"Telemetry", tblTelemetry}, {"FlagTimes", tblFlagTimes},
            {"Weather", tblWeather}};
        for (const auto& [name, table] : tables) {
            // The time stamp column is written by the clock and would differ between passes. A
            // table without that column gives -1, which matches no column, so nothing is blanked
            // there.
            int stampField = table && table->isActive() ? table->fieldIndex(u"TimeStamp") : -1;
            r.session[QString::fromLatin1(name)] = RowsOf(table, {stampField});
        }
        r.feed = Received("$");
        r.debug = DebugLines(module->DebugText());
        r.validations = m_validations;
        r.eventName = LiveSessionInfo.EventName;
        return r;
    }

    // Small records of some kinds, decoded both ways after the head.
    struct EdgeCase {
        const char* name;
        QByteArray lines;
        int64_t activeRun;
        // When set, the snapshot, the output lines and the session rows are not compared, and the
        // check has to state the expected difference itself. Mirror rows, debug log and
        // validations have to agree even then.
        bool variant; // the thread differs by its own rules
        std::function<void(const Outcome& main, const Outcome& thread)> check;
        bool overrideRun = false; // the run was picked by hand
    };
    // The main-thread pass comes first and the threaded one last, and the checks depend on that
    // order when they read live state. An ASSERT inside a check only leaves that check, so the
    // remaining cases still run.
    void RunEdgeCases(const QByteArray& head, const std::vector<EdgeCase>& cases)
    {
        for (const EdgeCase& c : cases) {
            SCOPED_TRACE(c.name);
            // The -1 makes Decode append the closing crossing and count it. It also shows up in
            // the outcomes' crossing counts, which are therefore one higher than the number of
            // crossings a case sends.
            const Outcome main = Decode(head + c.lines, -1, false, c.activeRun, c.overrideRun);
            const Outcome thread = Decode(head + c.lines, -1, true, c.activeRun, c.overrideRun);
            EXPECT_EQ(thread.mirror, main.mirror);
            EXPECT_EQ(thread.debug.join(u'\n').toStdString(), main.debug.join(u'\n').toStdString());
            EXPECT_EQ(thread.validations, main.validations);
            if (!c.variant) {
                EXPECT_EQ(thread.snapshot, main.snapshot);
                EXPECT_EQ(thread.feed, main.feed);
                // The thread logs no lap or crossing rows; the rest is the same.
                for (const auto& [name, rows] : main.session)
                    if (name != QLatin1String("SessionLog") && name != QLatin1String("LineCrossingLog"))
                        EXPECT_EQ(thread.session.at(name), rows) << name.toStdString();
            }
            c.check(main, thread);
        }
    }

private:
    QTemporaryDir m_dir;
    int m_validations = 0;
    std::vector<TBridgeDecoder> m_before;
};

TEST_F(ThreadedBridgeRecords, ASessionDecodedBothWaysEndsTheSame)
{
    int crossings = 0;
    const QByteArray log = Session(&crossings);
    const Outcome main = Decode(log, crossings, false);
    const Outcome thread = Decode(log, crossings, true);
    // Guards against an empty success: if the generator gave next to nothing, all the comparisons
    // below would agree without proving anything.
    ASSERT_GT(main.crossings, 10);
    EXPECT_EQ(thread.laps, main.laps);
    EXPECT_EQ(thread.crossings, main.crossings);
    EXPECT_EQ(thread.sections, main.sections);
    EXPECT_EQ(thread.snapshot, main.snapshot);
    EXPECT_EQ(thread.mirror, main.mirror);
    for (const auto& [name, rows] : main.session) {
        SCOPED_TRACE(name.toStdString());
        if (name == QLatin1String("LineCrossingLog")) {
            // The thread logs no crossing rows.
            EXPECT_FALSE(rows.isEmpty());
            EXPECT_TRUE(thread.session.at(name).isEmpty());
        } else if (name == QLatin1String("SessionLog")) {
            // Nor lap rows: what it has comes from the results, as here.
            for (const QString& row : thread.session.at(name))
                EXPECT_TRUE(rows.contains(row)) << row.toStdString();
        } else {
            EXPECT_EQ(thread.session.at(name), rows);
        }
    }
    // The section lines go out once a time is confirmed; each is sent once here.
    auto without = [](QList<QByteArray> lines, const QByteArray& tag) {
        lines.removeIf([&](const QByteArray& l) { return l.startsWith(tag); });
        return lines;
    };
    EXPECT_EQ(without(thread.feed, "$S"), without(main.feed, "$S"));
    EXPECT_FALSE(main.feed.isEmpty());
    EXPECT_EQ(thread.debug.join(u'\n').toStdString(), main.debug.join(u'\n').toStdString());
}

// Small records of each kind, decoded both ways: the same model, rows, lines
// and log, and the thread's own differences where it has them.
TEST_F(ThreadedBridgeRecords, EdgeCasesEndTheSameBothWaysBarTheThreadsOwnRules)
{
    const QByteArray head = Head();
    // The elapsed time is built from the last digit of the lap count, so it stays a single minute
    // digit: lap 12 gives "0:02:00" and lap 11 gives "0:01:00". The entry time uses the whole
    // count, 12 seconds past 14:00 for lap 12.
    auto lap = [](int id, int count, const QByteArray& extra = {}) {
        return "+Kestra.Data.Lap:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"1\",\"LapCount\":"
            + QByteArray::number(count) + ",\"ElapsedTime\":\"0:0" + QByteArray::number(count % 10) + ":00\",\"EntryTime\":"
            + Units(19889, 50400 + count) + extra + "}\r\n";
    };
    // Each crossing carries the same absolute time, 16094592000000000 units of 100 ns since 1970.
    // That is 18628 days, or day 44197 when counted from the end of 1899, the figure checked
    // below. Only the elapsed text sets the crossings apart.
    auto crossing = [](int id, const char* elapsed, const char* car = "1") {
        return "+Kestra.Data.LineCrossing:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + car
            + "\",\"LoopId\":52,\"LapCount\":0,\"ElapsedTime\":\"" + elapsed + "\",\"LineCrossingTimeTicks\":16094592000000000}\r\n";
    };
    // The time is in microseconds. A lap count of 0 means that no lap is complete yet, so the
    // section belongs to the lap under way and is found under LapTimes[1].
    auto section = [](int id, int64_t us, const QByteArray& extra = {}) {
        return "+Kestra.Data.SectionTime:{\"Id\":" + QByteArray::number(id) + ",\"SectionId\":71,\"RunId\":1001,\"CarNo\":\"1\","
               "\"LapCount\":0,\"Time\":" + QByteArray::number(qlonglong(us)) + extra + "}\r\n";
    };
    // Looks the car up without adding it and returns a copy, so every call shows the current
    // state. The car has to exist already, as the index is not checked here.
    auto car = [] { return std::as_const(LiveCompetitors)[FindOrAddCompetitor(QStringLiteral("1"), -1, false)]; };
    // Section 71 is S1, wherever the track's definition put it.
    auto s1 = [&] { return car().LapTimes[1].Sections[GetSectionIndex(QStringLiteral("S1"))]; };
    const std::vector<EdgeCase> cases = {
        {"laps 12, 12, 11", lap(1, 12) + lap(2, 12, ",\"LapTime\":90000000") + lap(3, 11), kRun, false,
         [&](const Outcome&, const Outcome& t) {
             EXPECT_EQ(car().Laps, 12);
             EXPECT_EQ(car().LapTimes[11].Lap, 11);
             EXPECT_EQ(t.laps, 3);
         }},
        {"lap time -5000 us", lap(1, 3, ",\"LapTime\":-5000"), kRun, false,
         [&](const Outcome&, const Outcome&) {
             EXPECT_EQ(car().LapTimes[3].LapTime, 0);
             lv::Table* t = module->KestraDatabase.Table(u"Lap");
             ASSERT_TRUE(t->locate(u"Id", {1}));
             EXPECT_EQ(t->asInt(u"LapTime"), 0);
         }},
        {"crossings 100, 300, 200", crossing(1, "0:01:40", "1") + crossing(2, "0:05:00", "2") + crossing(3, "0:03:20", "1"), kRun, false,
         [&](const Outcome&, const Outcome& t) {
             const int32_t line = GetTimeLineIndex(QStringLiteral("T1"), false);
             ASSERT_GE(line, 0);
             const auto& list = std::as_const(LineCrossings)[line].Crossings;
             ASSERT_EQ(list.length(), 3);
             EXPECT_LT(list[0].ElapsedTime, list[1].ElapsedTime);
             EXPECT_LT(list[1].ElapsedTime, list[2].ElapsedTime);
             EXPECT_NEAR(list[0].CrossingDateTime, 44197.0, 1e-9);
             EXPECT_EQ(t.crossings, 4);
         }},
        {"a section resent whole", section(1, 23457000) + section(1, 23457000), kRun, true,
         [&](const Outcome& m, const Outcome& t) {
             EXPECT_EQ(m.feed.count(ZevloSection(LiveSessionInfo, car(), s1())), 1);
             EXPECT_EQ(t.feed.count(ZevloSection(LiveSessionInfo, car(), s1())), 1);
         }},
        {"a section resent between ticks", section(1, 23456789, ",\"FlagState\":6") + section(1, 23456789, ",\"FlagState\":6"), kRun, true,
         [&](const Outcome&, const Outcome& t) {
             EXPECT_EQ(s1().SectionTime, 23457);
             EXPECT_EQ(s1().TrackStatus, QStringLiteral("W"));
             EXPECT_EQ(t.feed.count(ZevloSection(LiveSessionInfo, car(), s1())), 1);
         }},
        {"a section sent once", section(1, 24000000), kRun, true,
         [&](const Outcome& m, const Outcome& t) {
             EXPECT_EQ(m.feed.count(ZevloSection(LiveSessionInfo, car(), s1())), 1);
             EXPECT_FALSE(std::any_of(t.feed.begin(), t.feed.end(), [](const QByteArray& l) { return l.startsWith("$S"); }));
         }},
        {"a flag without a run under run 0",
         "*Kestra.Data.Flag:{\"Id\":9001,\"FlagState\":1,\"TrackState\":1,\"FlagStartTime\":" + Units(19889, 50500) + "}\r\n", 0, true,
         [&](const Outcome& m, const Outcome& t) {
             EXPECT_NE(t.snapshot, m.snapshot);
             EXPECT_GT(FlagList.length(), 0);
         }},
        {"heartbeat", "*Kestra.Data.HeartBeat:{\"TimeOfDay\":16725312000000000}\r\n", kRun, false,
         [&](const Outcome&, const Outcome&) { EXPECT_NEAR(LiveSessionInfo.FeedDateTime, 44927.0, 1e-9); }},
        {"TPMS with its box off", "*Kestra.Data.TPMS:{\"Id\":\"p-1\",\"Number\":\"1\"}\r\n", kRun, false,
         [&](const Outcome&, const Outcome& t) {
             for (const auto& [table, rows] : t.mirror)
                 for (const QString& row : rows)
                     EXPECT_FALSE(row.contains(QStringLiteral("p-1")));
         }},
    };
    RunEdgeCases(head, cases);
}

// The run, event, track and entry objects, decoded both ways: the run the
// session follows, the track defined from the solution, the pit section's
// type, the plain entry and the makes the Entrant row falls back to.
TEST_F(ThreadedBridgeRecords, ReferenceAndRunCasesEndTheSameBothWays)
{
    const QByteArray head = Head();
    // The preamble takes the last digit of the id, so run 1001 has the code "Q1" and run 1002 has
    // "Q2", which tells in the checks whose run the session follows. Durations are in units of 100
    // ns: a TimeToGo of 36000000000 is 3600 seconds.
    auto run = [](int id, bool active, const QByteArray& extra) {
        return "*Kestra.Data.Run:{\"Id\":" + QByteArray::number(id) + ",\"Active\":" + (active ? "true" : "false")
            + ",\"Name\":\"Run " + QByteArray::number(id) + "\",\"Preamble\":\"Q" + QByteArray::number(id % 10)
            + "\",\"RunType\":1,\"ElapsedStartTime\":16094592000000000,\"FinishAtLap\":50,\"TimeToGo\":36000000000,"
              "\"EventId\":11,\"TrackSolutionId\":41,\"CurrentFlagState\":2" + extra + "}\r\n";
    };
    // A loop in the pit lane and a section entered from it, with speed, then without.
    const QByteArray pitSection =
        "*Kestra.Data.Loop:{\"Id\":90,\"Name\":\"PX\",\"Order\":20,\"DistanceFromSF\":0.1,\"IsOnline\":true,\"IsInPit\":true,"
        "\"IsLapCounter\":false,\"IsPitCounter\":false,\"IsPitIn\":false,\"IsPitOut\":false}\r\n"
        "*Kestra.Data.Section:{\"Id\":95,\"TrackSolutionId\":41,\"Name\":\"PZ\",\"EntryLoopId\":90,\"ExitLoopId\":51,"
        "\"Length\":0.2,\"UseSpeed\":true,\"LapSection\":false}\r\n";
    const QByteArray entrant = "*Kestra.Data.Entrant:{\"Id\":399,\"TeamId\":201,\"Name\":\"Plain\",\"CarNo\":\"77\"}\r\n"
                               "*Kestra.Data.Driver:{\"Id\":499,\"FirstName\":\"Ann\",\"LastName\":\"Plain\"}\r\n"
                               "*Kestra.Data.Competitor:{\"Id\":599,\"RunId\":1001,\"DriverId\":499,\"EntrantId\":399,"
                               "\"CarNo\":\"77\",\"Class\":\"X\",\"Transponder\":77}\r\n";
    // Returns an empty competitor when the car is missing, so a check fails on its values and does
    // not index the list with -1.
    auto car77 = [] {
        const int32_t i = FindOrAddCompetitor(QStringLiteral("77"), -1, false);
        return i < 0 ? TCompetitorInfo {} : std::as_const(LiveCompetitors)[i];
    };
    const std::vector<EdgeCase> cases = {
        {"a run followed: its start, clocks, event and track", run(1001, true, ",\"CurrentTrackState\":1,\"FlagTotalTime\":{\"Green\":6000000000}"),
         kRun, false,
         [&](const Outcome&, const Outcome&) {
             const TSessionInfo& ses = LiveSessionInfo;
             EXPECT_DOUBLE_EQ(ses.StartDateTime, 44197.0);
             EXPECT_EQ(ses.SessionDate, 44197);
             EXPECT_EQ(ses.StartTime, 0);
             EXPECT_EQ(ses.RunType, QStringLiteral("Q"));
             EXPECT_EQ(ses.SessionCode, QStringLiteral("Q1"));
             EXPECT_DOUBLE_EQ(ses.TimeToGo, 3600.0);
             EXPECT_EQ(ses.SessionState, QStringLiteral("In Progress"));
             EXPECT_EQ(ses.TrackStatus, QStringLiteral("Y"));
             EXPECT_DOUBLE_EQ(ses.GreenTime, 600.0);
             EXPECT_FALSE(ses.EventName.isEmpty());
             EXPECT_FALSE(ses.TrackName.isEmpty());
             EXPECT_EQ(module->activeEventId, 11);
             EXPECT_EQ(module->activeTrackId, 21);
             ASSERT_TRUE(tblSessionInfo->locate(u"SessionCode", {QStringLiteral("Q1")}));
             EXPECT_EQ(tblSessionInfo->asText(u"RunName"), QStringLiteral("Run 1001"));
         }},
        {"green shown: its total stays the session's", run(1001, true, ",\"CurrentTrackState\":0,\"FlagTotalTime\":{\"Green\":6000000000,\"Yellow\":900000000}"),
         kRun, false,
         [&](const Outcome&, const Outcome&) {
             EXPECT_DOUBLE_EQ(LiveSessionInfo.GreenTime, 0.0);
             EXPECT_DOUBLE_EQ(LiveSessionInfo.YellowTime, 90.0);
             lv::Table* t = module->KestraDatabase.Table(u"Run");
             ASSERT_TRUE(t->locate(u"Id", {1001}));
             EXPECT_DOUBLE_EQ(t->asDouble(u"GreenTime"), 600.0);
         }},
        {"a run picked by hand stays when another is active", run(1002, true, ",\"CurrentTrackState\":0") + run(1001, false, {}),
         kRun, false,
         [&](const Outcome&, const Outcome&) {
             EXPECT_EQ(module->activeRunId, kRun);
             EXPECT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1"));
             EXPECT_EQ(module->KestraDatabase.Table(u"Run")->recordCount(), 2);
         },
         true},
        {"an active solution defines the track twice, another once",
         "*Kestra.Data.TrackSolution:{\"Id\":41,\"TrackId\":21,\"Length\":2.5,\"Active\":true,\"LapCounter\":[51]}\r\n"
         "*Kestra.Data.TrackSolution:{\"Id\":42,\"TrackId\":21,\"Length\":1.5,\"Active\":false,\"LapCounter\":[52]}\r\n",
         kRun, false,
         [&](const Outcome& m, const Outcome& t) {
             // The head's own solution defined it twice before.
             EXPECT_EQ(m.validations, 2 + 3);
             EXPECT_EQ(t.validations, m.validations);
             EXPECT_DOUBLE_EQ(LiveTrackData.TrackLength, 2.5);
             EXPECT_EQ(LiveTrackData.Sections[GetSectionIndex(QStringLiteral("S1"))].SectionType, QStringLiteral("S"));
         }},
        {"a pit section with speed, then without", pitSection + QByteArray(pitSection).replace("\"UseSpeed\":true", "\"UseSpeed\":false"),
         kRun, false,
         [&](const Outcome&, const Outcome&) {
             const int32_t i = GetSectionIndex(QStringLiteral("PZ"));
             ASSERT_GE(i, 0);
             EXPECT_EQ(LiveTrackData.Sections[i].SectionType, QStringLiteral("TP"));
             EXPECT_DOUBLE_EQ(LiveTrackData.Sections[i].StartDistance, 0.1 * 1609.344);
             ASSERT_TRUE(tblSectionInfo->locate(u"Name", {QStringLiteral("PZ")}));
             EXPECT_EQ(tblSectionInfo->asInt64(u"Length"), 12672);
             const int32_t px = GetTimeLineIndex(QStringLiteral("PX"), false);
             ASSERT_GE(px, 0);
             EXPECT_TRUE(LiveTrackData.TimeLines[px].IsInPit);
         }},
        {"a plain entry and a make dropped", entrant + "*Kestra.Data.Entrant:{\"Id\":301,\"Chassis\":\"Zephyr\",\"Tire\":\"Grip\"}\r\n"
                                                 "*Kestra.Data.Entrant:{\"Id\":301,\"Name\":\"Team A\"}\r\n",
         kRun, false,
         [&](const Outcome&, const Outcome& t) {
             EXPECT_EQ(car77().DriverIds.length(), 12);
             EXPECT_EQ(car77().DriverIds[3], QStringLiteral("D/D/U/F"));
             EXPECT_EQ(car77().DriverName, QStringLiteral("Ann Plain"));
             EXPECT_EQ(t.feed.count(ZevloEntry(LiveSessionInfo, car77())), 1);
             lv::Table* e = module->KestraDatabase.Table(u"Entrant");
             ASSERT_TRUE(e->locate(u"Id", {301}));
             EXPECT_EQ(e->asText(u"Chassis"), QString::fromLatin1(DefaultChassisMake));
             EXPECT_EQ(e->asText(u"Tire"), QString::fromLatin1(DefaultTireMake));
             ASSERT_TRUE(tblCompetitors->locate(u"SessionCode;Number;TransponderID", {QStringLiteral("R1"), QStringLiteral("77"), 77}));
             EXPECT_EQ(tblCompetitors->asText(u"Chassis"), QStringLiteral("D/D/U/F"));
         }},
        {"a pit-in loop",
         "*Kestra.Data.Loop:{\"Id\":92,\"Name\":\"PQ\",\"Order\":21,\"DistanceFromSF\":0.25,\"IsOnline\":true,\"IsInPit\":true,"
         "\"IsLapCounter\":false,\"IsPitCounter\":false,\"IsPitIn\":true,\"IsPitOut\":false}\r\n"
         "*Kestra.Data.Loop:{\"Id\":91,\"Name\":\"QX\",\"Order\":22,\"DistanceFromSF\":0.5,\"IsInPit\":false}\r\n",
         kRun, false,
         [&](const Outcome& m, const Outcome& t) {
             const int32_t qx = GetTimeLineIndex(QStringLiteral("QX"), false);
             ASSERT_GE(qx, 0);
             const TTimeLine& line = LiveTrackData.TimeLines[qx];
             // Set up to the missing Boolean: the distance, the track line, not in the pit.
             EXPECT_DOUBLE_EQ(line.LapDistance, 804.672);
             EXPECT_EQ(line.TrackLine, QStringLiteral("QX"));
             EXPECT_FALSE(line.IsInPit);
             EXPECT_FALSE(line.Live);
             EXPECT_EQ(t.loopIndex.at(QStringLiteral("QX")), 91);
             EXPECT_TRUE(module->KestraDatabase.Table(u"Loop")->locate(u"Id", {91}));
             EXPECT_EQ(PitInLine, QStringLiteral("PQ"));
             const int32_t pq = GetTimeLineIndex(QStringLiteral("PQ"), false);
             ASSERT_GE(pq, 0);
             EXPECT_DOUBLE_EQ(LiveTrackData.TimeLines[pq].LapDistance, 0.25 * 1609.344);
             // The thread's line carries its loop's id.
             EXPECT_EQ(m.loopIndex.at(QStringLiteral("PQ")), 0);
             EXPECT_EQ(t.loopIndex.at(QStringLiteral("PQ")), 92);
             EXPECT_TRUE(module->KestraDatabase.Table(u"Loop")->locate(u"Id", {92}));
         }},
        {"a TrackIndex by its text", "*Kestra.Data.TrackIndex:{\"Id\":\"5\",\"LoopId\":51,\"Name\":\"SF\",\"OrderId\":1}\r\n"
                                     "*Kestra.Data.TrackIndex:{\"Id\":5,\"LoopId\":51,\"Name\":\"SF\",\"OrderId\":2}\r\n"
                                     "+Kestra.Data.TrackIndex:{\"Id\":\"T5\"}\r\n",
         kRun, false,
         [&](const Outcome&, const Outcome& t) {
             EXPECT_EQ(module->KestraDatabase.Table(u"TrackIndex")->recordCount(), 1);
             EXPECT_TRUE(t.debug.join(u'\n').contains(QStringLiteral("*** ERROR Posting TrackIndex Id (0) =\"T5\")")));
         }},
        {"new events whose rows fail, one on days of their own, then one sharing a day with a stored event",
         "*Kestra.Data.Event:{\"Id\":13,\"Name\":\"Other Days\",\"BeginDate\":\"2025-01-01T00:00:00Z\",\"EndDate\":\"2025-01-02T00:00:00Z\",\"Round\":\"x\"}\r\n"
         "*Kestra.Data.Event:{\"Id\":12,\"Name\":\"Same Days\",\"BeginDate\":\"2024-06-15T20:00:00Z\",\"EndDate\":\"2024-06-16T00:00:00Z\",\"Round\":\"x\"}\r\n",
         0, true,
         [&](const Outcome& m, const Outcome& t) {
             // Only the thread names the new event before its row, and only the one on other days.
             EXPECT_EQ(m.eventName, QStringLiteral("Lapvane Endurance Cup"));
             EXPECT_EQ(t.eventName, QStringLiteral("Other Days"));
             EXPECT_EQ(module->KestraDatabase.Table(u"Event")->recordCount(), 1);
         }},
    };
    RunEdgeCases(head, cases);
}

// Where the thread's order shows: a loop's line is set before its row, so a
// loop without a name stores nothing; a competitor joins the session before
// its row, so a row that fails does not keep the car out.
TEST_F(ThreadedBridgeRecords, LoopsAndCompetitorsFollowTheThreadsOrder)
{
    const QByteArray head = Head();
    const QByteArray lines =
        "*Kestra.Data.Loop:{\"Id\":93,\"Order\":23,\"DistanceFromSF\":0.1,\"IsOnline\":true}\r\n"
        "*Kestra.Data.Competitor:{\"Id\":598,\"RunId\":1001,\"CarNo\":\"78\",\"Class\":\"X\",\"Transponder\":78,"
        "\"IsActive\":\"yes\"}\r\n"
        "*Kestra.Data.Competitor:{\"RunId\":1001,\"CarNo\":\"79\",\"Transponder\":79}\r\n";
    auto car = [](const char* number) { return FindOrAddCompetitor(QString::fromLatin1(number), -1, false); };
    struct Seen {
        bool loopRow, loopLine, car78, car79, row598;
        int loopErrors, competitorErrors;
    };
    // Reads the module's tables and the live model, so it has to be called straight after the
    // Decode it describes. Called after the second one, it would report the threaded pass for
    // both.
    auto seen = [&](const Outcome& o) {
        const QString log = o.debug.join(u'\n');
        return Seen {module->KestraDatabase.Table(u"Loop")->locate(u"Id", {93}),
                     GetTimeLineIndex(QString(), false) >= 0 || o.loopIndex.count(QString()) > 0,
                     car("78") >= 0,
                     car("79") >= 0,
                     module->KestraDatabase.Table(u"Competitor")->locate(u"Id;RunId", {598, 1001}),
                     int(log.count(QStringLiteral("*** ERROR Posting Loop Id (0) =93) @"))),
                     int(log.count(QStringLiteral("*** ERROR Posting Competitor IsActive (5) =\"yes\") @")))};
    };
    const Outcome main = Decode(head + lines, -1, false);
    const Seen m = seen(main);
    const Outcome thread = Decode(head + lines, -1, true);
    const Seen t = seen(thread);
    // A nameless loop: the row on the main thread, only the error lines on the thread.
    EXPECT_TRUE(m.loopRow);
    EXPECT_EQ(m.loopErrors, 0);
    EXPECT_FALSE(t.loopRow);
    EXPECT_EQ(t.loopErrors, 1);
    EXPECT_FALSE(m.loopLine);
    EXPECT_FALSE(t.loopLine);
    // A competitor whose row fails: left out on the main thread, taken in on the thread.
    EXPECT_EQ(m.competitorErrors, 1);
    EXPECT_EQ(t.competitorErrors, 1);
    EXPECT_FALSE(m.row598);
    EXPECT_FALSE(t.row598);
    EXPECT_FALSE(m.car78);
    EXPECT_TRUE(t.car78);
    // A competitor without its id: no row either way, in the session on the thread.
    EXPECT_FALSE(m.car79);
    EXPECT_TRUE(t.car79);
    // The model now holds the threaded pass. Car 78 is in it with its class and transponder
    // although its mirror row failed, and its entry line, built here from the live car, went out
    // once on the thread and not at all on the main thread.
    const int32_t i = car("78");
    ASSERT_GE(i, 0);
    const TCompetitorInfo& c = std::as_const(LiveCompetitors)[i];
    EXPECT_EQ(c.ClassName, QStringLiteral("X"));
    EXPECT_EQ(c.TransponderID, 78);
    ASSERT_EQ(c.DriverIds.length(), 12);
    EXPECT_EQ(c.DriverIds[11], QStringLiteral("256"));
    EXPECT_EQ(thread.feed.count(ZevloEntry(LiveSessionInfo, c)), 1);
    EXPECT_EQ(main.feed.count(ZevloEntry(LiveSessionInfo, c)), 0);
    EXPECT_TRUE(tblCompetitors->locate(u"SessionCode;Number;TransponderID", {QStringLiteral("R1"), QStringLiteral("78"), 78}));
}

// Results records, decoded both ways: the car's standing, its laps, the
// session rows, the "$C" lines and the log agree record for record.
class ThreadedBridgeResults : public ThreadedBridgeRecords {};

// Unlike the edge cases, all the session tables are compared here, the lap and crossing logs too.
// These logs have no lap records and no crossing but the closing one, so the thread's missing log
// rows make no difference.
TEST_F(ThreadedBridgeResults, EachRecordEndsTheSameBothWays)
{
    const QByteArray head = Head();
    auto results = [](int id, const QByteArray& car, const QByteArray& members) {
        return "*Kestra.Data.Results:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + car + "\"," + members
            + "}\r\n";
    };
    auto car = [](const char* number) {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, false);
        return i < 0 ? TCompetitorInfo {} : std::as_const(LiveCompetitors)[i];
    };
    struct Case {
        const char* name;
        QByteArray lines;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a full standing, then a rank alone",
         results(701, "7", R"("Transponder":"12x","Equipment":"D","StartPosition":4,"Rank":3,"Laps":20,)"
                           R"("Diff":{"Time":1234567,"Laps":0},"Gap":{"Time":250000,"Laps":2},"LastLap":{"Time":90123456},)"
                           R"("TotalTime":1800000000,"Marker":7,"Status":"Active","PitStops":{"Total":2,"LapsSincePit":4})")
             + results(701, "7", R"("Rank":2)"),
         [&] {
             EXPECT_EQ(car("7").Laps, 20);
             EXPECT_EQ(car("7").Rank, 2);
         }},
        {"oval qualifying laps",
         results(702, "8", R"("Rank":1,"Laps":2,"OvalQualifying":{"Times":{"0":40000000,"1":41000000},"Speeds":{"0":220.5,"1":219.9}})"),
         [] {}},
        {"rank 0 and a rank beyond the list", results(703, "9", R"("Rank":0,"Laps":1)") + results(704, "66", R"("Rank":70000,"Laps":3)"),
         [] {}},
        {"second best and a team car", results(705, " 12 , 7", R"("Rank":1,"Laps":3,"BestLap":{"Time":80000000,"Number":2},"LastLap":{"Time":80500000})")
                                           + results(705, " 12 , 7", R"("Rank":1,"Laps":4,"LastLap":{"Time":80500000})"),
         [] {}},
        {"a stopped car", results(706, "5", R"("Rank":1,"Laps":4,"LastLap":{"Time":90000000},"TotalTime":360000000)")
                              + results(706, "5", R"("Rank":1,"Laps":5)") + results(706, "5", R"("Rank":1,"Laps":5)"),
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome main = Decode(head + c.lines, -1, false);
        const Outcome thread = Decode(head + c.lines, -1, true);
        EXPECT_EQ(thread.snapshot, main.snapshot);
        EXPECT_EQ(thread.mirror, main.mirror);
        EXPECT_EQ(thread.session, main.session);
        EXPECT_EQ(thread.feed, main.feed);
        // Equal output could also mean that both are empty, so at least one standing line has to
        // have been sent.
        EXPECT_TRUE(std::any_of(thread.feed.begin(), thread.feed.end(), [](const QByteArray& l) { return l.startsWith("$C"); }));
        EXPECT_EQ(thread.debug.join(u'\n').toStdString(), main.debug.join(u'\n').toStdString());
        c.check();
    }
}

// The figures of the Results decoder's cases, with its work on the thread:
// each group of records decoded both ways and checked after each.
TEST_F(ThreadedBridgeResults, TheCasesFiguresHoldOnTheThread)
{
    const QByteArray head = Head();
    auto results = [](int id, const char* car, const QByteArray& members) {
        return "*Kestra.Data.Results:{\"Id\":" + QByteArray::number(id) + ",\"RunId\":1001,\"CarNo\":\"" + car + "\"," + members
            + "}\r\n";
    };
    auto index = [](const char* number) { return FindOrAddCompetitor(QString::fromLatin1(number), -1, false); };
    // Adds the car if it is missing and returns a reference into the list. A later call that adds
    // another car may move the list, so finish with one reference before asking for the next, as
    // the preparations below do. In a check, a missing car shows up as one with default values.
    auto car = [&](const char* number) -> TCompetitorInfo& { return LiveCompetitors[FindOrAddCompetitor(QString::fromLatin1(number), -1, true)]; };
    // Fills up to at least three timing lines. The name comes from the current length, so each one
    // is new and the loop ends.
    auto lines = [] {
        while (LiveTrackData.TimeLines.length() < 3)
            GetTimeLineIndex(QStringLiteral("X%1").arg(LiveTrackData.TimeLines.length()), true);
    };
    // The groups change these settings for the whole process. They are put back after the loop,
    // which is reached even when a check stops at an ASSERT, because that leaves only the check's
    // own function.
    const int32_t precision = ResultsPrecision;
    const QString teams = TeamCarNumbers;
    struct Group {
        const char* name;
        std::function<void()> prepare;
        QByteArray records;
        std::function<void()> check;
        bool alone = false; // without the session's head, whose loops would add timing lines
    };
    const std::vector<Group> groups = {
        {"standing, rows and lists at TR 1",
         [&] {
             ResultsPrecision = 3;
             LiveSessionInfo.NullTime = 3;
             LiveSessionInfo.TrackLength = 2.5;
             LiveSessionInfo.StartTime = 50400000;
             TeamCarNumbers = QStringLiteral(" 12 , 7");
             // Laps 1 and 2 stand at 80000 and 81000 before the record brings lap 3 with 80500.
             // The best stays at lap 1, and 80500 beats 81000, so lap 3 becomes the second best.
             TCompetitorInfo& second = car("75");
             second.LapTimes.setLength(3);
             second.LapTimes[1].Lap = 1;
             second.LapTimes[1].LapTime = 80000;
             second.LapTimes[2].Lap = 2;
             second.LapTimes[2].LapTime = 81000;
             // At 2.5 miles a lap, the green figure of 2.0 gives 1.25 a lap and the yellow figure
             // of 4.0 gives 0.625. From 3.0 at lap 3, the jump to lap 7 has to fill in 4.25, 5.5
             // and 6.75, and then add the smaller step for 7.375.
             TCompetitorInfo& fuel = car("76");
             fuel.FuelEconomyGreen = 2.0;
             fuel.FuelEconomyYellow = 4.0;
             fuel.TrackStatus = QStringLiteral("G");
             fuel.LapTimes.setLength(7);
             for (int lap = 1; lap <= 3; ++lap)
                 fuel.LapTimes[lap].LapTime = 90000;
             fuel.LapTimes[3].FuelUsedSincePit = 3.0;
             // Lap 4 had 7 overtakes left and the record for lap 5 says 5, so the log row has to
             // show 2 used. The time of day is the start plus the elapsed time: 50400000 + 3600000
             // = 54000000 ms.
             TCompetitorInfo& rows = car("77");
             rows.ClassName = QStringLiteral("GT");
             rows.LapTimes.setLength(5);
             rows.LapTimes[4].LapTime = 90000;
             rows.LapTimes[4].OTRemain = 7;
             rows.ElapsedTime = 3600000;
         },
         results(711, "71", R"("Transponder":["12x"],"Rank":4,"Laps":20,"Diff":{"Time":1234567,"Laps":0},"PitStops":{"LapsSincePit":4})")
             + results(710, "70", R"("Transponder":["1234"],"Rank":8,"Laps":2)")
             + results(712, "72", R"("Rank":2,"Laps":1,"OvalQualifying":{"Times":{"0":40123456,"1":40234567}})")
             + results(713, "73", R"("Rank":0,"Laps":1)") + results(714, "74", R"("Rank":70000,"Laps":3)")
             + results(715, "12", R"("Rank":1,"Laps":30)") + results(716, "7", R"("Rank":3,"Laps":20)")
             + results(717, "75", R"("Rank":5,"Laps":3,"LastLap":{"Time":80500000},"BestLap":{"Time":80000000,"Number":1})")
             + results(718, "76", R"("Rank":6,"Laps":7,"LastLap":{"Time":90000000})")
             + results(719, "77", R"("Rank":7,"Laps":5,"LastLap":{"Time":90000000},"Telemetry":{"OvertakeRemaining":5})"),
         [&] {
             // 1234567 us are 1234.567 ms, rounded to 1235, and the text has three decimals to
             // match. The last pit lap is the laps driven less the laps since the stop: 20 - 4 =
             // 16.
             EXPECT_EQ(car("71").TimeBLeader, 1235);
             EXPECT_EQ(car("71").DiffText, QStringLiteral("1.235"));
             EXPECT_EQ(car("71").LapsBLeader, 0);
             EXPECT_EQ(car("71").LastPitLap, 16);
             lv::Table* r = module->KestraDatabase.Table(u"Results");
             ASSERT_TRUE(r->locate(u"Id;RunId", {711, 1001}));
             EXPECT_TRUE(r->isNull(u"Transponder"));
             EXPECT_EQ(r->asInt(u"Laps"), 20);
             ASSERT_TRUE(r->locate(u"Id;RunId", {710, 1001}));
             EXPECT_EQ(r->asInt64(u"Transponder"), 1234);
             lv::Table* laps = module->KestraDatabase.Table(u"Lap");
             // The two qualifying times become lap rows 0 and 1 with their microseconds unrounded,
             // and there must be no third row.
             for (int lap : {0, 1}) {
                 ASSERT_TRUE(laps->locate(u"RunId;CarNo;LapCount", {1001, QStringLiteral("72"), lap})) << lap;
                 EXPECT_EQ(laps->asInt64(u"LapTime"), lap == 0 ? 40123456 : 40234567);
             }
             EXPECT_FALSE(laps->locate(u"RunId;CarNo;LapCount", {1001, QStringLiteral("72"), 2}));
             ASSERT_GE(Scoreboards[0].length(), 1);
             EXPECT_EQ(Scoreboards[0][0].CompetitorIndex, index("73"));
             // A rank of 70000 has to be refused with an error line. Were it taken as a position,
             // the lists would grow to that length.
             EXPECT_LT(Scoreboards[0].length(), 100);
             EXPECT_LT(Scoreboards[2].length(), 100);
             EXPECT_TRUE(module->DebugText().contains(QStringLiteral("*** ERROR ProcessResult Rank 70000 beyond 65534 for car 74")));
             EXPECT_EQ(OwnCar.CarNumber, QStringLiteral("12"));
             EXPECT_EQ(car("75").SecondBestLap, 3);
             EXPECT_EQ(car("75").SecondBestLapTime, 80500);
             const auto& fuel = std::as_const(car("76")).LapTimes;
             ASSERT_EQ(fuel.length(), 8);
             EXPECT_DOUBLE_EQ(fuel[4].FuelUsedSincePit, 4.25);
             EXPECT_DOUBLE_EQ(fuel[5].FuelUsedSincePit, 5.5);
             EXPECT_DOUBLE_EQ(fuel[6].FuelUsedSincePit, 6.75);
             EXPECT_DOUBLE_EQ(fuel[7].FuelUsedSincePit, 7.375);
             ASSERT_TRUE(tblSession->locate(u"Number", {QStringLiteral("77")}));
             EXPECT_EQ(tblSession->asInt64(u"TOD"), 54000000);
             ASSERT_TRUE(tblSessionLog->locate(u"Number", {QStringLiteral("77")}));
             EXPECT_EQ(tblSessionLog->asInt(u"DP2P"), 2);
         }},
        {"a gap at TR 10",
         [&] {
             ResultsPrecision = 4;
             LiveSessionInfo.NullTime = 4;
             // One count is now a tenth of a millisecond: 1234567 us become 12345.67, rounded to
             // 12346, and the text gets a fourth decimal.
             LiveSessionInfo.TimeResolution = 10;
         },
         results(721, "71", R"("Rank":2,"Laps":20,"Diff":{"Time":1234567,"Laps":0})"),
         [&] {
             EXPECT_EQ(car("71").TimeBLeader, 12346);
             EXPECT_EQ(car("71").DiffText, QStringLiteral("1.2346"));
         }},
        {"practice laps add up", [&] { LiveSessionInfo.RunType = QStringLiteral("P"); },
         results(731, "81", R"("Rank":1,"Laps":5)") + results(732, "82", R"("Rank":2,"Laps":7)"),
         [&] {
             int64_t total = 0;
             for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
                 total += c.Laps;
             // In practice the finishing lap is the sum of all the cars' laps. The two records
             // alone bring 5 + 7 = 12, and other cars may add to it.
             EXPECT_GE(total, 12);
             EXPECT_EQ(LiveSessionInfo.FinishAtLap, total);
         }},
        {"stopped cars at 1,300,000",
         [&] {
             lines();
             HideInactive = true;
             LiveSessionInfo.ElapsedSeconds = 1300;
             for (const char* number : {"91", "92", "93"})
                 car(number).Status = QStringLiteral("Active");
             // Car 93 is judged by its last crossing against the last lap of car 94, which is
             // placed at position 1 of the list. It has been gone 1300000 - 1200000 = 100000 ms,
             // longer than 95000, so it counts as stopped.
             car("93").Telemetry.LastCrossingTime = 1200000;
             car("94").LastLapTime = 95000;
             Scoreboards[0].setLength(2);
             Scoreboards[0][1] = TScoreboard {index("94"), 0};
         },
         results(741, "91", R"("Rank":3,"Laps":10,"LastLap":{"Time":90000000},"TotalTime":1000000000,"PitStops":{"PitLastLap":8})")
             + results(742, "92", R"("Rank":4,"Laps":10,"LastLap":{"Time":90000000},"TotalTime":1000000000,"PitStops":{"PitLastLap":10})")
             + results(743, "93", R"("Rank":5,"Laps":2)"),
         [&] {
             // Car 91 was last timed 300000 ms ago and is put in brackets. Car 92 has the same
             // times, but its last pit lap equals its lap count, so it stays active.
             EXPECT_EQ(car("91").Status, QStringLiteral("(Active)"));
             EXPECT_EQ(car("92").Status, QStringLiteral("Active"));
             EXPECT_EQ(car("93").Status, QStringLiteral("(Active)"));
         }},
        {"stopped cars at 1,250,000",
         [&] {
             lines();
             HideInactive = true;
             LiveSessionInfo.ElapsedSeconds = 1250;
             for (const char* number : {"91", "93"})
                 car(number).Status = QStringLiteral("Active");
             car("93").Telemetry.LastCrossingTime = 1150000;
             // Car 93 has again been gone 100000 ms, and the reference lap is now exactly as long.
             // An equal time does not count as stopped. Car 91, at 250000 ms, is not late enough
             // either.
             car("94").LastLapTime = 100000;
             Scoreboards[0].setLength(2);
             Scoreboards[0][1] = TScoreboard {index("94"), 0};
         },
         results(741, "91", R"("Rank":3,"Laps":10,"LastLap":{"Time":90000000},"TotalTime":1000000000,"PitStops":{"PitLastLap":8})")
             + results(743, "93", R"("Rank":5,"Laps":2)"),
         [&] {
             EXPECT_EQ(car("91").Status, QStringLiteral("Active"));
             EXPECT_EQ(car("93").Status, QStringLiteral("Active"));
         }},
        {"a stopped car on two lines at 1,250,000",
         [&] {
             // Car 91's times are those of the group before, 250000 ms without a new one, but with
             // two timing lines that is already too long. The head's loops would add lines and
             // move the limit, so this group runs without it.
             LiveTrackData.TimeLines.setLength(2);
             HideInactive = true;
             LiveSessionInfo.ElapsedSeconds = 1250;
             car("91").Status = QStringLiteral("Active");
         },
         results(741, "91", R"("Rank":3,"Laps":10,"LastLap":{"Time":90000000},"TotalTime":1000000000,"PitStops":{"PitLastLap":8})"),
         [&] { EXPECT_EQ(car("91").Status, QStringLiteral("(Active)")); }, true},
        {"no session rows with the database off",
         [&] {
             LogToDatabase = false;
             TCompetitorInfo& c = car("95");
             c.ClassName = QStringLiteral("GT");
             c.MinimumGap = 5;
             c.MinGapOnStraights = 6;
         },
         results(751, "95", R"("Rank":1,"Laps":3,"LiveGap":{"Behind":250000})"),
         [&] {
             // The gap of 250000 us still reaches the model as 250 ms, and the two minimum gaps
             // keep their prepared values. Only the session rows are missing when logging is off.
             EXPECT_EQ(car("95").GapOnTrack, 250);
             EXPECT_EQ(car("95").MinimumGap, 5);
             EXPECT_EQ(car("95").MinGapOnStraights, 6);
             EXPECT_FALSE(tblSession->locate(u"Number", {QStringLiteral("95")}));
             EXPECT_FALSE(tblSessionLog->locate(u"Number", {QStringLiteral("95")}));
         }},
    };
    for (const Group& g : groups) {
        for (const bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(g.name) + (threaded ? " (thread)" : " (main thread)"));
            // The outcome is dropped on purpose: the check reads the live model after each pass,
            // so the fixed figures are tested on both threads and not merely compared with each
            // other.
            Decode(g.alone ? g.records : head + g.records, -1, threaded, kRun, false, g.prepare);
            g.check();
        }
    }
    ResultsPrecision = precision;
    TeamCarNumbers = teams;
    LogToDatabase = true;
    HideInactive = false;
}
