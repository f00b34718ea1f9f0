// Cutting, classifying and dispatching bridge lines, the progress of bulk
// transfers and the lists the bridge announces.
#include "BridgeTestSupport.h"

#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeHost.h"
#include "bridge/BridgeLineReader.h"
#include "model/DisplayTick.h"

#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One decoder call as a Recorder saw it. Both members are copies, so they can still be read after
// the line's buffer has moved on.
struct TCall {
    std::string Type;
    std::string Json;
};
// The calls are kept in a global because a Recorder is a plain function with no object to hold
// them; SetUp empties it for each test.
std::vector<TCall> g_calls;

// One function is made per type name, so a recorded call tells which type's decoder was chosen.
// JSON containing "boom" throws before anything is recorded, which means a failed line leaves no
// call behind.
template <const char* Type>
void Recorder(TBridgeDecoderContext&, QByteArrayView json)
{
    if (json.contains("boom"))
        throw std::runtime_error("boom");
    g_calls.push_back({Type, json.toByteArray().toStdString()});
}
// The names are arrays with static storage because a string literal cannot be a template argument
// for a pointer.
constexpr char kLap[] = "Lap";
constexpr char kTpms[] = "TPMS";
constexpr char kSeries[] = "Series";

class BridgeFraming : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        g_calls.clear();
        module = std::make_unique<TTestModule>(dir.path());
    }
    // Members are destroyed in reverse order: the overrides go first, then the module, and the
    // folder it works in goes last. The overrides are also constructed before SetUp creates the
    // module.
    QTemporaryDir dir;
    std::unique_ptr<TTestModule> module;
    TDecoderOverride lap {"Lap", &Recorder<kLap>};
    TDecoderOverride tpms {"TPMS", &Recorder<kTpms>};
};

} // namespace

TEST_F(BridgeFraming, LineKindsFirstMatchWins)
{
    struct Case {
        const char* Line;
        std::vector<std::string> Calls; // "Type|json"
        const char* LastCollection;     // after the line
        QStringList DataSets;           // after the line (null: unchanged from before)
        const char* DebugHas;           // a debug-log line it writes, or ""
    };
    // A "*" line sets LastCollectionName, while a "+" line leaves it empty. The telemetry switch
    // is off, so neither TPMS line is decoded, though the "+" one still yields its member names as
    // data sets. Missing braces are reported only for a "+" line. In a DATASETS array an object's
    // Code is the name, and the bare number 3 gives an empty one.
    const std::vector<Case> cases = {
        {R"(*a.b.Lap:{"Id":1})", {R"(Lap|{"Id":1})"}, "Lap", {}, ""},
        {R"(+a.b.Lap:{"Id":2})", {R"(Lap|{"Id":2})"}, "", {}, ""},
        {R"(junk before*a.b.Lap:{"Id":3})", {R"(Lap|{"Id":3})"}, "Lap", {}, ""},
        {R"(#Comment *a.b.Lap:{"Id":4})", {}, "", {}, ""},
        // An inserted line whose JSON holds a "*" is decoded whole.
        {R"(+a.b.Lap:{"Id":5,"Name":"x*y"})", {R"(Lap|{"Id":5,"Name":"x*y"})"}, "", {}, ""},
        {R"(+a.b.TPMS:{"SensorLF":1,"PressureLF":2})", {}, "", {"SensorLF", "PressureLF"}, ""},
        {R"(*a.b.TPMS:{"SensorLF":1})", {}, "TPMS", {}, ""},
        {R"(*a.b.Lap:no braces)", {}, "Lap", {}, ""},
        {R"(+a.b.Lap:no braces)", {}, "", {}, "--- ERROR data incomplete-Lap:no braces"},
        {R"(*a.b.Message:{"Text":"hi","Kind":1})", {}, "Message", {"Text", "Kind"}, ""},
        {R"(*DATASETS=a.b.c.d.e:{"1":"Live","2":"Archive"})", {}, "", {"Live", "Archive"}, ""},
        {R"(*DATASETS=a.b.c.d.e:[{"Code":"X"},{"Name":"n"},3])", {}, "", {"X", "n (0) String  ", ""}, ""},
        {R"(*TIMINGSETS=a.b:{"x":1})", {}, "", {}, ""},
        {R"(*a.b.Lap:{"Id":"boom"})", {}, "Lap", {}, R"(--- ERROR ProcessKestraMessage 4-Lap:{"Id":"boom"})"},
        {R"(+a.b.Lap:{"Id":"boom"})", {}, "", {}, R"(--- ERROR ProcessKestraMessage 6-Lap:{"Id":"boom"})"},
        {R"(nothing to see)", {}, "", {}, ""},
        {"", {}, "", {}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        g_calls.clear();
        // Each line gets a module and folder of its own, so that no collection name, data set or
        // log text of an earlier line can satisfy a later check.
        const QString folder = dir.filePath(QString::number(++n));
        QDir().mkpath(folder);
        module = std::make_unique<TTestModule>(folder);
        module->Feed(QByteArray(c.Line) + "\r\n");
        std::vector<std::string> calls;
        for (const TCall& call : g_calls)
            calls.push_back(call.Type + "|" + call.Json);
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(module->LastCollectionName.toStdString(), c.LastCollection);
        EXPECT_EQ(module->DataSetList, c.DataSets);
        // A case that names no log line must leave no ERROR at all.
        if (*c.DebugHas)
            EXPECT_TRUE(module->DebugText().contains(QString::fromUtf8(c.DebugHas))) << module->DebugText().toStdString();
        else
            EXPECT_FALSE(module->DebugText().contains(QStringLiteral("ERROR")));
        // Both buffers must be empty after every line, including those that were ignored or raised
        // an error; a leftover would be joined to the next input.
        EXPECT_TRUE(module->instream.isEmpty());
        EXPECT_TRUE(module->tmpstream.isEmpty());
    }
}

TEST_F(BridgeFraming, TelemetryBoxesAdmitTheirKinds)
{
    // With the switch on, the "+" and "*" lines both reach the decoder, and the member names are
    // no longer taken as data sets.
    module->Switches.TireTelemetry = true;
    module->Feed("+a.b.TPMS:{\"Id\":1}\r\n*a.b.TPMS:{\"Id\":2}\r\n");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(module->DataSetList.isEmpty());
}

TEST_F(BridgeFraming, ObjectTypesKeepTheirFirstPlace)
{
    // The name is the part after the first dot, so "Kestra.Lap.Extra" registers Lap. The later
    // plain Lap is already known and keeps place 0.
    module->Feed("*OBJECTTYPES=Kestra.Lap.Extra\r\n*OBJECTTYPES=Kestra.Run\r\n*OBJECTTYPES=Kestra.Lap\r\n");
    EXPECT_EQ(module->ObjectTypeList, (QStringList {"Lap", "Run"}));
    // Registering a known type returns its existing place.
    EXPECT_EQ(module->RegisterObjectType(QStringLiteral("Run")), 1);
}

TEST_F(BridgeFraming, LineInThreeChunksIsDecodedOnce)
{
    // Text without a CR LF is held back. The third chunk completes the line with Id 9 and starts
    // the one with Id 10, which waits for the fourth.
    module->Feed("*a.b.La");
    module->Feed("p:{\"Id\":");
    EXPECT_TRUE(g_calls.empty());
    module->Feed("9}\r\n*a.b.Lap:{\"Id\":10");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].Json, "{\"Id\":9}");
    module->Feed("}\r\n");
    ASSERT_EQ(g_calls.size(), 2u);
}

TEST_F(BridgeFraming, QuotedLineIsCutAtItsClosingQuote)
{
    // In a line that opens with a quote, the CR LF after the brace does not end it; only a quote
    // directly before a CR LF does. The JSON handed on runs from the first brace to that quote, so
    // it includes the text after the closing brace.
    module->Feed("\"*a.b.Lap:{\"Id\":11}\r\nstill\"\r\n*a.b.Lap:{\"Id\":12}\r\n");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].Json, "{\"Id\":11}\r\nstill");
}

TEST_F(BridgeFraming, BulkTransfersAreTimed)
{
    module->Feed("#Comment Sending 250 Laps.\r\n");
    EXPECT_EQ(module->LapTotal, 250);
    EXPECT_EQ(module->LapCount, 0);
    EXPECT_EQ(module->StartGetLaps, module->Clock);
    // A count that is no number gives a total of -1, which keeps it apart from an announced 0.
    module->Feed("#Comment Sending many SectionTimes.\r\n");
    EXPECT_EQ(module->SectionTimesTotal, -1);
    // The clock counts days, so 2.5 seconds are 2.5 / 86400. From 9:05:07.042 this leads to the
    // 9:05:09.542 expected in the log.
    module->Clock += 2.5 / 86400.0;
    module->Feed("#Comment Laps sent\r\n");
    // A start time of 0 means that no transfer of this kind is being timed.
    EXPECT_EQ(module->StartGetLaps, 0);
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("#Comment Laps sent took 2.500s. @9:05:09.542")))
        << module->DebugText().toStdString();
    // A finished kind that was never announced leaves no line.
    module->Feed("#Comment PitStops sent\r\n");
    EXPECT_FALSE(module->DebugText().contains(QStringLiteral("PitStops sent took")));
}

TEST_F(BridgeFraming, RaisingLineEndsThePassAndTheNextPassGoesOn)
{
    TDecoderOverride series {"Series", &Recorder<kSeries>};
    // The data is handed in and the passes are run by hand, so the state between the two passes
    // can be checked.
    module->KestraBridgeClientDataAvailable("*SERIES=a.b.c.d.e:{\"boom\":1}\r\n*a.b.Lap:{\"Id\":1}\r\n");
    module->KestraBridgeMessageThreadRun();
    // An exception from a Series line ends the whole pass, unlike one from a Lap decoder, which is
    // logged for its own line. The Lap behind it stays queued for the next pass.
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(module->DebugText().contains(QStringLiteral("--- ERROR ProcessKestraBridgeMessage(nil):")));
    module->KestraBridgeMessageThreadRun();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].Type, "Lap");
    // A data-set list that is no JSON ends its pass the same way.
    module->Feed("*DATASETS=a.b.c.d.e:{oops\r\n");
    module->KestraBridgeMessageThreadRun();
    // An empty buffer shows that the bad line was used up and will not be tried again in later
    // passes.
    EXPECT_TRUE(module->tmpstream.isEmpty());
}

TEST_F(BridgeFraming, ProcessingOffLogsButKeepsNothing)
{
    module->Switches.ProcessKestra = false;
    // A marker value: it must survive, since a chunk that is not processed must not replace the
    // last message.
    module->lastKestramessage = "old";
    module->Feed("*a.b.Lap:{\"Id\":1}\r\n");
    EXPECT_TRUE(module->instream.isEmpty());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(module->lastKestramessage, "old");
    EXPECT_EQ(module->incount, 1);
    // The 17 characters of the line and its CR LF make 19 bytes; the counters and the log go on
    // with processing off.
    EXPECT_EQ(module->inbytes, 19);
    EXPECT_TRUE(module->BridgeLogBytes().endsWith("*a.b.Lap:{\"Id\":1}\r\n"));
}

TEST_F(BridgeFraming, VerboseLogPrefixesEachChunk)
{
    module->Switches.VerboseLogging = true;
    module->Feed("#Comment x\r\n");
    EXPECT_TRUE(module->BridgeLogBytes().endsWith("2026-12-15 9:05:07.042  - #Comment x\r\n"));
}

TEST_F(BridgeFraming, PassStopsAtItsBudgetAndKeepsTheOrder)
{
    QByteArray text;
    for (int i = 0; i < 500; ++i)
        text += "*a.b.Lap:{\"Id\":" + QByteArray::number(i) + "}\r\n";
    // Even with no time to spend a pass takes one line; otherwise the queue would never drain.
    module->PassBudgetMs = 0;
    module->Feed(text);
    EXPECT_EQ(g_calls.size(), 1u);
    // The check for an empty buffer ends the loop if a line was lost, and the size assertion then
    // reports it.
    while (g_calls.size() < 500 && !module->tmpstream.isEmpty())
        module->KestraBridgeMessageThreadRun();
    ASSERT_EQ(g_calls.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(g_calls[size_t(i)].Json, "{\"Id\":" + std::to_string(i) + "}");
}

namespace {
// A Lap whose Id is 0 takes 30 ms.
void SlowFirstLap(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    if (json == QByteArrayView("{\"Id\":0}"))
        QThread::msleep(30);
    Recorder<kLap>(ctx, json);
}
} // namespace

// After a line that took most of the budget, a pass leaves the next line to
// the next pass rather than run past its budget; the passes after it take
// more lines again, and every line comes in order.
TEST_F(BridgeFraming, PassAfterASlowLineLeavesTheNextToTheNextPass)
{
    TDecoderOverride slow {"Lap", &SlowFirstLap};
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "*a.b.Lap:{\"Id\":" + QByteArray::number(i) + "}\r\n";
    // The first line sleeps for 30 of the 40 ms. Time is left after it, but not enough for another
    // line of that length, so the first pass ends with one call.
    module->PassBudgetMs = 40;
    module->Feed(text);
    EXPECT_EQ(g_calls.size(), 1u);
    int passes = 1;
    // The limit of 100 passes keeps a stalled queue from hanging the test.
    while (g_calls.size() < 2000 && !module->tmpstream.isEmpty() && passes < 100) {
        module->KestraBridgeMessageThreadRun();
        ++passes;
    }
    ASSERT_EQ(g_calls.size(), 2000u);
    // 2000 lines in fewer than 50 passes means more than 40 lines a pass on average, so one slow
    // line must not hold the later passes to a line each.
    EXPECT_LT(passes, 50);
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(g_calls[size_t(i)].Json, "{\"Id\":" + std::to_string(i) + "}");
}

namespace {
void NoteCar(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    // In {"Id":12} the digits start at offset 6, so this works only for ids of two digits. The
    // lambda captures by reference and has to run before NoteCar returns.
    ctx.ui([&] { ctx.Changes.addCar(QString::fromUtf8(json.sliced(6, 2))); });
}
} // namespace

TEST_F(BridgeFraming, DecodedChangeReachesAWindowAtTheNextTick)
{
    TDecoderOverride note {"Lap", &NoteCar};
    TDisplayTick tick;
    int notices = 0;
    // BridgeHost is global and this callback refers to locals of the test, which is why it is
    // cleared at the end.
    BridgeHost.NoteChanges = [&](const TDisplayChanges& c) {
        ++notices;
        tick.note(c);
    };
    QStringList drawnCars;
    TDisplayCallbacks window;
    // The return value tells the tick whether this window needs drawing for the noted changes.
    window.Note = [&](const TDisplayChanges& c) {
        drawnCars = c.Cars;
        return c.has(dcCars);
    };
    int draws = 0;
    window.Draw = [&](const TDisplayView&) { ++draws; };
    tick.add(&window);
    module->Feed("*a.b.Lap:{\"Id\":12}\r\n*a.b.Lap:{\"Id\":34}\r\n");
    // Both lines were decoded in one pass, so their cars arrive together in a single notice.
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(drawnCars, (QStringList {"12", "34"}));
    // Noting a change only marks the window; drawing waits for the tick to run.
    EXPECT_EQ(draws, 0);
    tick.run();
    EXPECT_EQ(draws, 1);
    module->KestraBridgeMessageThreadRun(); // nothing new: no notice
    EXPECT_EQ(notices, 1);
    // The tick was declared before the window and outlives it, so the pointer must be taken out
    // first.
    tick.remove(&window);
    BridgeHost.NoteChanges = nullptr;
}

TEST(BridgeLineReader, CompleteLinesAndTheOversizedOne)
{
    // The limit of 32 bytes is small enough for short literals to exceed it.
    TBridgeLineReader reader(32);
    qsizetype dropped = 0;
    reader.Dropped = [&](qsizetype n) { dropped = n; };
    EXPECT_EQ(reader.Take("ab"), "");
    // A CR at the end of a chunk does not finish the line; its LF may come with the next chunk, as
    // it does here.
    EXPECT_EQ(reader.Take("c\r"), "");
    EXPECT_EQ(reader.Take("\nde\r\nf"), "abc\r\nde\r\n");
    EXPECT_EQ(reader.Pending(), 1);
    // f and 40 more bytes without a CR LF: over the limit, dropped to its end.
    EXPECT_EQ(reader.Take(QByteArray(40, 'x')), "");
    // While a line is being dropped, a CR at the end of a chunk still counts, so the LF that opens
    // the next chunk ends the dropped line and "*next" is kept.
    EXPECT_EQ(reader.Take(QByteArray(10, 'y') + "\r"), "");
    EXPECT_EQ(reader.Take("\n*next\r\n"), "*next\r\n");
    // The count covers the whole line with its ending: 1 for f, then 40, 10 and the CR LF make 53.
    EXPECT_EQ(dropped, 53);
    EXPECT_EQ(reader.Take("ok\r\n"), "ok\r\n");
    // Whole in one read, and still too long.
    EXPECT_EQ(reader.Take("a\r\n" + QByteArray(33, 'z') + "\r\nb\r\n"), "a\r\nb\r\n");
    // 33 characters and the CR LF make 35; the lines before and after the long one are still
    // delivered.
    EXPECT_EQ(dropped, 35);
}
