// The bridge message thread in the threaded mode: fake-bridge lines through
// the real thread, gated by kind and by the object-type boxes, with every
// change handed to this thread; mode switches and stops lose no line.
#include "BridgeTestSupport.h"

#include "bridge/BridgeMessageThread.h"
#include "bridge/DecoderFrame.h"
#include "bridge/MirrorDatabase.h"
#include "platform/DbTable.h"
#include "util/Json.h"
#include "util/JsonParser.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>

using lvtest::WaitFor;

namespace {

void EnsureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tests_bridge";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// What reached a decoder, recorded on this thread through the hand-over.
QStringList g_seen;
int g_onThread = 0;

template <size_t Row>
void Record(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const QString text = QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType) + QLatin1Char(':') + QString::fromUtf8(json);
    const bool onThread = QThread::currentThread() != QCoreApplication::instance()->thread();
    ctx.ui([&] {
        g_seen << text;
        g_onThread += onThread ? 1 : 0;
    });
}
// Room for more rows than the table has, so that a new row is recorded too.
constexpr size_t kRowsAtMost = 64;
template <size_t... Rows>
std::vector<TBridgeDecoder> RecordAll(std::index_sequence<Rows...>)
{
    const size_t rows = BridgeDispatchTable().size();
    std::vector<TBridgeDecoder> old;
    ((Rows < rows ? old.push_back(SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &Record<Rows>))
                  : void()),
     ...);
    return old;
}

// Team: a mirror row through the decoder frame, then recorded.
void TeamDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QStringLiteral("Team"), {}, {}}, json);
    const QString text = QStringLiteral("Team:") + QString::fromUtf8(json);
    ctx.ui([&] { g_seen << text; });
}

// Series: raises on JSON that does not parse, as a decoder that fails outright.
void SeriesDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    lv::TJsonParser parser;
    if (!parser.ParseUtf8(json))
        throw EBridgeDecodeError("bad series");
    const QString text = QStringLiteral("Series:") + QString::fromUtf8(json);
    ctx.ui([&] { g_seen << text; });
}

class ThreadedBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_LE(BridgeDispatchTable().size(), kRowsAtMost);
        m_old = RecordAll(std::make_index_sequence<kRowsAtMost>());
        SetBridgeDecoder("Team", &TeamDecoder);
        SetBridgeDecoder("Series", &SeriesDecoder);
        g_seen.clear();
        g_onThread = 0;
        m = std::make_unique<TTestModule>(m_dir.path(), m_dir.path() + QStringLiteral("/mirror.abs"));
        m->mainThread = false;
    }
    void TearDown() override
    {
        m.reset();
        for (size_t i = 0; i < m_old.size(); ++i)
            SetBridgeDecoder(BridgeDispatchTable()[i].ObjectType, m_old[i]);
    }
    void Gate(TObjectGate g, bool on) { m->Switches.ObjectGates[size_t(g)] = on; }
    // Sends the line, then a marker line that always decodes, and returns what
    // the line alone gave once the marker is through.
    QStringList Through(const QByteArray& line)
    {
        static int n = 0;
        const QByteArray id = QByteArray::number(++n);
        const bool modified = m->ProcessModified.load();
        const QByteArray marker = modified ? "*SERIES=a.b.c.d.e:{\"marker\":" + id + "}" : "+K.D.HeartBeat:{\"marker\":" + id + "}";
        const QString seen = modified ? QStringLiteral("Series:{\"marker\":") + QString::fromLatin1(id) + QLatin1Char('}')
                                      : QStringLiteral("HeartBeat:{\"marker\":") + QString::fromLatin1(id) + QLatin1Char('}');
        g_seen.clear();
        m->KestraBridgeClientDataAvailable(line + "\r\n" + marker + "\r\n");
        EXPECT_TRUE(WaitFor([&] { return g_seen.contains(seen); })) << line.toStdString();
        g_seen.removeAll(seen);
        return g_seen;
    }

    QTemporaryDir m_dir;
    std::vector<TBridgeDecoder> m_old;
    std::unique_ptr<TTestModule> m;
};

} // namespace

TEST_F(ThreadedBridge, GatesByKindAndBoxThroughTheThread)
{
    m->StartMessageThread();
    ASSERT_TRUE(m->MessageThreadActive());
    using G = TObjectGate;
    struct Case {
        const char* what;
        std::vector<std::pair<G, bool>> gates;
        bool modified, inserted;
        QByteArray line;
        QStringList expected;
    };
    const QStringList none;
    const std::vector<Case> cases = {
        {"modified, box off", {{G::Competitor, false}}, true, true, "*K.D.Competitor:{\"Id\":1}", none},
        {"modified, box on", {{G::Competitor, true}}, true, true, "*K.D.Competitor:{\"Id\":1}", {"Competitor:{\"Id\":1}"}},
        {"inserted, box on", {{G::Competitor, true}}, true, true, "+K.D.Competitor:{\"Id\":2}", {"Competitor:{\"Id\":2}"}},
        {"inserted, inserts off", {{G::Competitor, true}}, true, false, "+K.D.Competitor:{\"Id\":2}", none},
        {"modified track, box off", {{G::Track, false}}, true, true, "*K.D.Track:{\"Id\":3}", {"Track:{\"Id\":3}"}},
        {"inserted track, box off", {}, true, true, "+K.D.Track:{\"Id\":3}", none},
        {"inserted track, box on", {{G::Track, true}}, true, true, "+K.D.Track:{\"Id\":3}", {"Track:{\"Id\":3}"}},
        {"inserted track index, box off", {}, true, true, "+K.D.TrackIndex:{\"Id\":4}", none},
        {"modified track index, box off", {}, true, true, "*K.D.TrackIndex:{\"Id\":4}", {"TrackIndex:{\"Id\":4}"}},
        {"flag by its own box only", {{G::Flag, false}, {G::Entrant, true}}, true, true, "*K.D.Flag:{\"Id\":5}", none},
        {"time-stamped modified line", {{G::Team, true}}, true, true, "2026-12-15 9:05:07.042  - *K.D.Team:{\"Id\":6}", {"Team:{\"Id\":6}"}},
        {"type in no row", {}, true, true, "*K.D.Message:{\"Id\":7}", none},
        {"empty JSON", {}, true, true, "*K.D.Team:", none},
        {"no closing brace", {}, true, true, "*K.D.Team:{\"Id\":8", none},
        {"timing sets", {}, true, true, "*TIMINGSETS=a.b.c.d.e:{\"x\":1}", none},
        {"modified off", {}, false, true, "*K.D.HeartBeat:{\"Id\":9}", none},
        {"modified off, inserted on", {}, false, true, "+K.D.HeartBeat:{\"Id\":9}", {"HeartBeat:{\"Id\":9}"}},
        {"inserted line with a star", {{G::Lap, true}}, true, true, "+K.D.Lap:{\"Note\":\"*\"}", {"Lap:{\"Note\":\"*\"}"}},
        {"base telemetry on", {}, true, true, "*K.D.BaseTelemetry:{\"Id\":10}", {"BaseTelemetry:{\"Id\":10}"}},
        {"tire telemetry off", {}, true, true, "*K.D.TPMS:{\"Id\":11}", none},
        {"series ungated", {}, true, true, "*SERIES=a.b.c.d.e:{\"Id\":12}", {"Series:{\"Id\":12}"}},
        {"comment", {}, true, true, "#Comment hello *K.D.HeartBeat:{\"Id\":13}", none},
    };
    for (const Case& c : cases) {
        for (size_t g = 0; g < kObjectGateCount; ++g)
            m->Switches.ObjectGates[g] = false;
        for (const auto& [g, on] : c.gates)
            Gate(g, on);
        m->ProcessModified = c.modified;
        m->ProcessInsert = c.inserted;
        EXPECT_EQ(Through(c.line), c.expected) << c.what;
    }
    m->ProcessModified = true;
    m->ProcessInsert = true;
    EXPECT_EQ(m->LastCollectionName, QStringLiteral("TPMS"));
    Through("*K.D.Message:{\"Id\":7}");
    EXPECT_EQ(m->LastCollectionName, QStringLiteral("Message"));
    // The decoders ran on the thread.
    EXPECT_GT(g_onThread, 5);

    // Lists and progress comments reach the module through hand-overs.
    Through("*DATASETS=a.b.c.d.e:[{\"Code\":\"LIVE\"},{\"Code\":\"TEST\"}]");
    EXPECT_EQ(m->DataSetList, (QStringList {"LIVE", "TEST"}));
    EXPECT_TRUE(WaitFor([&] { return m->ListChanges >= 1; }));
    Through("*OBJECTTYPES=K.Lap.x");
    Through("*OBJECTTYPES=K.Lap.x");
    EXPECT_EQ(m->ObjectTypeList.count(QStringLiteral("Lap")), 1);
    Through("#Comment Sending 12 Laps.");
    EXPECT_EQ(m->LapTotal, 12);
    EXPECT_GT(m->StartGetLaps, 0);
    Through("#Comment Laps sent");
    Through("#Comment Laps sent");
    EXPECT_EQ(m->StartGetLaps, 0);
    EXPECT_EQ(m->DebugText().count(QStringLiteral(" took ")), 1);

    // The mirror row written on the thread's connection is seen here once posted.
    Gate(G::Team, true);
    Through("*K.D.Team:{\"Id\":77,\"Name\":\"Seen\"}");
    lv::Table* team = m->KestraDatabase.Table(u"Team");
    ASSERT_NE(team, nullptr);
    EXPECT_TRUE(WaitFor([&] { return team->locate(u"Id", {77}); }));

    // With mainThread on the gates are moot: every line goes to the main pass.
    m->mainThread = true;
    Gate(G::Competitor, false);
    EXPECT_EQ(Through("*K.D.Competitor:{\"Id\":14}"), QStringList {"Competitor:{\"Id\":14}"});
    m->StopMessageThread();
    EXPECT_FALSE(m->MessageThreadActive());
}

TEST_F(ThreadedBridge, BadLinesAreSaidAndTheNextLineDecodes)
{
    m->StartMessageThread();
    EXPECT_EQ(Through("*SERIES=a.b.c.d.e:{bad"), QStringList());
    EXPECT_EQ(Through("*K.D.HeartBeat:{\"after\":1}"), QStringList {"HeartBeat:{\"after\":1}"});
    EXPECT_EQ(Through("*DATASETS=a.b.c.d.e:nonsense"), QStringList());
    EXPECT_EQ(Through("*K.D.Series:{\"x\":}"), QStringList());
    EXPECT_EQ(Through("+K.D.Series:{\"y\":}"), QStringList());
    EXPECT_EQ(Through("*K.D.HeartBeat:{\"after\":2}"), QStringList {"HeartBeat:{\"after\":2}"});
    const QString debug = m->DebugText();
    EXPECT_TRUE(debug.contains(QStringLiteral("--- ERROR ProcessKestraMessage 1-SERIES:a.b.c.d.e:{bad")));
    EXPECT_TRUE(debug.contains(QStringLiteral("--- ERROR ProcessKestraMessage 1-DATASETS:a.b.c.d.e:nonsense")));
    EXPECT_TRUE(debug.contains(QStringLiteral("--- ERROR ProcessKestraMessage 1-Series:{\"x\":}")));
    EXPECT_TRUE(debug.contains(QStringLiteral("--- ERROR ProcessKestraMessage 3-Series:{\"y\":}")));
    EXPECT_TRUE(m->MessageThreadActive());

    // Processing off: the received text is dropped at the end of the pass.
    m->Switches.ProcessKestra = false;
    m->KestraBridgeClientDataAvailable("*K.D.HeartBeat:{\"off\":1}\r\n");
    m->Switches.ProcessKestra = true;
    EXPECT_EQ(Through("*K.D.HeartBeat:{\"on\":1}"), QStringList {"HeartBeat:{\"on\":1}"});
}

namespace {

// n numbered lines in chunks of random sizes, so lines are split across chunks.
QList<QByteArray> Chunks(int n, QStringList& expected)
{
    QByteArray all;
    for (int i = 0; i < n; ++i) {
        const QByteArray json = "{\"n\":" + QByteArray::number(i) + "}";
        all += "*K.D.HeartBeat:" + json + "\r\n";
        expected << QStringLiteral("HeartBeat:") + QString::fromLatin1(json);
    }
    QList<QByteArray> chunks;
    QRandomGenerator random(1234);
    for (qsizetype at = 0; at < all.size();) {
        const qsizetype size = std::min<qsizetype>(1 + random.bounded(200), all.size() - at);
        chunks << all.mid(at, size);
        at += size;
    }
    return chunks;
}

} // namespace

TEST_F(ThreadedBridge, SwitchingModesMidStreamLosesNoLineAndRepeatsNone)
{
    QStringList expected;
    const QList<QByteArray> chunks = Chunks(3000, expected);
    m->StartMessageThread();
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        m->KestraBridgeClientDataAvailable(chunks[i]);
        if (i % 7 == 0)
            m->mainThread = !m->mainThread.load();
        if (i % 101 == 0) {
            // A restart in whichever mode is set.
            m->StopMessageThread();
            m->StartMessageThread();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    ASSERT_TRUE(WaitFor([&] { return g_seen.size() >= expected.size(); })) << g_seen.size();
    // Stopped, the thread has handed over all it will: a line seen twice shows.
    m->StopMessageThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(g_seen, expected);
    EXPECT_GT(g_onThread, 0);
}

TEST_F(ThreadedBridge, StoppingWhileAHandOverWaitsNeverHangsNorLosesALine)
{
    QStringList expected;
    const QList<QByteArray> chunks = Chunks(400, expected);
    m->StartMessageThread();
    for (const QByteArray& c : chunks)
        m->KestraBridgeClientDataAvailable(c);
    // This thread busy: the message thread waits in a hand-over.
    QThread::msleep(50);
    QElapsedTimer took;
    took.start();
    m->StopMessageThread();
    // A hang guard: the stop does not wait for this thread's event loop.
    EXPECT_LT(took.elapsed(), 30000);
    EXPECT_FALSE(m->MessageThreadActive());
    const qsizetype before = g_seen.size();
    EXPECT_EQ(g_seen, expected.mid(0, before));
    // The rest waits for the next start.
    m->StartMessageThread();
    ASSERT_TRUE(WaitFor([&] { return g_seen.size() >= expected.size(); }));
    m->StopMessageThread();
    QCoreApplication::processEvents();
    EXPECT_EQ(g_seen, expected);
    m->StartMessageThread();

    // Closing with a hand-over waiting: the module ends, nothing hangs.
    for (const QByteArray& c : Chunks(200, expected))
        m->KestraBridgeClientDataAvailable(c);
    QThread::msleep(30);
    took.restart();
    m.reset();
    EXPECT_LT(took.elapsed(), 30000);
}

namespace {

// Lap lines whose work is posted: number n is recorded, 13 fails, and every
// 50th line also hands over at once what it saw before it.
QList<int> g_posted;
QList<int> g_sawBefore;
int g_slowMs = 0;
void PostingDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    const int n = json.toByteArray().mid(5).chopped(1).toInt();
    if (n % 50 == 49)
        ctx.ui([&] { g_sawBefore << int(g_posted.size()); });
    ctx.post([n] {
        if (n == 13)
            throw EBridgeDecodeError("lap 13");
        if (g_slowMs > 0)
            QThread::msleep(g_slowMs);
        g_posted << n;
    });
}

} // namespace

TEST_F(ThreadedBridge, PostedWorkGoesOverInBatchesInOrderAndInSlices)
{
    SetBridgeDecoder("Lap", &PostingDecoder);
    Gate(TObjectGate::Lap, true);
    g_posted.clear();
    g_sawBefore.clear();
    g_slowMs = 0;
    QByteArray lines;
    for (int i = 0; i < 400; ++i)
        lines += "+K.D.Lap:{\"n\":" + QByteArray::number(i) + "}\r\n";
    m->StartMessageThread();
    m->KestraBridgeClientDataAvailable(lines);
    ASSERT_TRUE(WaitFor([&] { return g_posted.size() >= 399; }));
    QList<int> expected;
    for (int i = 0; i < 400; ++i)
        if (i != 13)
            expected << i;
    EXPECT_EQ(g_posted, expected);
    // A hand-over at once comes after all the work posted before it.
    ASSERT_EQ(g_sawBefore.size(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(g_sawBefore[k], 50 * k + 48) << k;
    // Work that fails is said as the decoder's failure; the rest goes on.
    EXPECT_TRUE(m->DebugText().contains(QStringLiteral("--- ERROR ProcessKestraMessage 3-Lap:{\"n\":13}")));
    // Far fewer hand-overs than lines.
    EXPECT_LT(m->MessageThread()->HandOvers.load(), 100);

    // Slow work: this thread serves its other events between slices.
    g_posted.clear();
    g_slowMs = 2;
    QList<int> ticksAt;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticksAt << int(g_posted.size()); });
    timer.start(1);
    QByteArray slow;
    for (int i = 100; i < 160; ++i)
        slow += "+K.D.Lap:{\"n\":" + QByteArray::number(i) + "}\r\n";
    const qint64 handOvers = m->MessageThread()->HandOvers.load();
    QElapsedTimer slowWork;
    slowWork.start();
    m->KestraBridgeClientDataAvailable(slow);
    ASSERT_TRUE(WaitFor([&] { return g_posted.size() >= 60; }));
    const qint64 slowUs = slowWork.nsecsElapsed() / 1000;
    timer.stop();
    g_slowMs = 0;
    // 120 ms of work in slices of about 8 ms, with this thread's timer between them.
    EXPECT_TRUE(std::any_of(ticksAt.begin(), ticksAt.end(), [](int done) { return done > 0 && done < 60; }));
    EXPECT_GE(m->MessageThread()->HandOvers.load() - handOvers, 4);
    // No slice held this thread for most of the work. The bound is a share of
    // the whole: on a busy machine a 2 ms sleep can take many times as long.
    EXPECT_LT(m->MessageThread()->LongestHandOverUs.load(), std::max<qint64>(60000, slowUs / 2));
}

// This thread's look-ups find the rows the message thread posts through its
// own connection, also after one of them missed the row, and after the stop.
TEST_F(ThreadedBridge, RowsTheThreadPostsAreFoundHereAfterALookUpMissedThem)
{
    Gate(TObjectGate::Team, true);
    m->StartMessageThread();
    lv::Table* team = m->KestraDatabase.Table(u"Team");
    ASSERT_NE(team, nullptr);
    EXPECT_FALSE(team->locate(u"Id", {78}));
    Through("*K.D.Team:{\"Id\":78,\"Name\":\"Later\"}");
    EXPECT_TRUE(WaitFor([&] { return team->locate(u"Id", {78}); }));
    m->StopMessageThread();
    EXPECT_TRUE(team->locate(u"Id", {78}));
    EXPECT_FALSE(team->locate(u"Id", {79}));
}
