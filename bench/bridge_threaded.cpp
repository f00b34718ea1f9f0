// A fake bridge's bulk refresh (60 cars, 50,000 Lap records as "+" lines)
// decoded in both modes of the bridge message thread: the main-thread mode,
// where the user-interface thread runs every pass, and the threaded mode,
// where the thread parses and posts the mirror rows and posts one model
// update per record, as the lap decoder does; the updates go over to the
// user-interface thread in batches, which keeps its event loop running as the
// program does. Prints "name<TAB>value<TAB>unit" lines; goals:
// at least 10,000 records/s threaded, and no hand-over holding the
// user-interface thread over 20 ms.
#include "bridge/BridgeDispatch.h"
#include "bridge/BridgeMessageThread.h"
#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"
#include "platform/DbTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kRecords = 50000;
constexpr int kCars = 60;
int g_updates = 0; // the stand-in for the model: touched on the user-interface thread only

void LapDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QStringLiteral("Lap"),
                                    {},
                                    [](TBridgeDecoderContext& c, const lv::TJsonObject&, lv::Table&) { c.post([] { ++g_updates; }); }};
    DecodeMirrorObject(ctx, spec, json);
}

QByteArray Refresh()
{
    QByteArray all;
    for (int i = 0; i < kRecords; ++i) {
        const int car = i % kCars + 1;
        const int lap = i / kCars + 1;
        char buf[400];
        const int n = std::snprintf(buf, sizeof buf,
                                    "+Kestra.Data.Lap:{\"Id\":%d,\"RunId\":1001,\"CarNo\":\"%d\",\"LapCount\":%d,\"LapTime\":%d,"
                                    "\"LapSpeed\":%.3f,\"Pit\":false,\"FlagState\":1,\"TrackState\":1,\"LapRank\":%d}\r\n",
                                    i + 1, car, lap, 90000000 + i % 9999, 200.0 + (i % 1000) / 100.0, car);
        all.append(buf, n);
    }
    return all;
}

void report(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.1f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

struct Module : TKestraModuleState {
    Module(const QString& folder, const QString& file)
    {
        OpenLogs(folder + QStringLiteral("/"));
        KestraDatabaseFileName = file;
        OpenKestraDatabase();
        Switches.ObjectGates[size_t(TObjectGate::Lap)] = true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetBridgeDecoder("Lap", &LapDecoder);
    const QByteArray refresh = Refresh();
    report("bridge_threaded_input", double(refresh.size()) / 1e6, "MB");

    {
        Module m(dir.path(), dir.path() + QStringLiteral("/main.abs"));
        m.mainThread = true;
        g_updates = 0;
        QElapsedTimer t;
        t.start();
        m.KestraBridgeClientDataAvailable(refresh);
        while (g_updates < kRecords)
            m.KestraBridgeMessageThreadRun();
        report("bridge_main_thread_records_per_s", kRecords / (double(t.nsecsElapsed()) / 1e9), "records/s");
    }
    {
        Module m(dir.path(), dir.path() + QStringLiteral("/threaded.abs"));
        m.mainThread = false;
        g_updates = 0;
        QElapsedTimer t;
        t.start();
        m.KestraBridgeClientDataAvailable(refresh);
        m.StartMessageThread();
        // The user-interface thread's loop, as the program runs it.
        while (g_updates < kRecords && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        m.StopMessageThread();
        report("bridge_threaded_records_per_s", kRecords / seconds, "records/s");
        report("bridge_threaded_hand_overs", double(m.MessageThread()->HandOvers.load()), "count");
        report("bridge_threaded_longest_hand_over_ms", double(m.MessageThread()->LongestHandOverUs.load()) / 1000.0, "ms");
        lv::Table* laps = m.KestraDatabase.Table(u"Lap");
        if (!laps || laps->recordCount() != kRecords) {
            std::fprintf(stderr, "rows: %lld\n", laps ? static_cast<long long>(laps->recordCount()) : -1LL);
            return 1;
        }
    }
    return 0;
}
