// libFuzzer target for the bridge decoding: any bytes arrive as received
// chunks (the first byte picks the chunk size, and by its top bit the
// main-thread or the threaded pass, whose hand-overs run at once) and go through the line
// cutter, the classifier and the dispatch table into the mirror database in
// memory; every object type of the mirror has a decoder that runs the common
// frame. Nothing may crash, and a pass must leave no complete line behind.
// The module carries over from input to input and starts again every
// kResetEvery inputs.
#include "bridge/BridgeDispatch.h"
#include "bridge/DecoderFrame.h"
#include "bridge/Decoders.h"
#include "bridge/KestraModule.h"
#include "bridge/MirrorDatabase.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/DbTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kResetEvery = 64;

template <size_t Row>
void MirrorDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType), {}, {}}, json);
}

template <size_t... Rows>
void InstallMirrorDecoders(std::index_sequence<Rows...>)
{
    // Rows whose type has no decoder yet get the frame alone.
    ((BridgeDispatchTable()[Rows].Decoder ? void() : void(SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &MirrorDecoder<Rows>))), ...);
}

class BridgeFuzzModel {
public:
    BridgeFuzzModel()
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "bridge_fuzz";
            static char* argv[] = {name, nullptr};
            m_app = std::make_unique<QCoreApplication>(argc, argv);
        }
        if (!m_dir.isValid())
            std::abort();
        // The program's decoders, and the frame alone for types without one.
        RegisterBridgeDecoders();
        InstallMirrorDecoders(std::make_index_sequence<30>());
        Reset();
    }

    void Reset()
    {
        m_module = std::make_unique<TKestraModuleState>();
        m_module->mainThread = true;
        // The generated session's run is followed, on a race track of three
        // lines, so its objects reach the session model too.
        ResetModelState();
        ProgramFolder = m_dir.path() + QStringLiteral("/");
        m_module->activeRunId = 1001;
        LiveSessionInfo.RunType = QStringLiteral("R");
        for (const char* line : {"SF", "T1", "T2"})
            GetTimeLineIndex(QString::fromLatin1(line), true);
        m_module->Switches.TelevisionTelemetry = true;
        for (auto& gate : m_module->Switches.ObjectGates)
            gate = true;
        m_module->OpenLogs(m_dir.path() + QStringLiteral("/"));
        m_module->KestraDatabaseFileName.clear(); // in memory
        if (!m_module->OpenKestraDatabase())
            std::abort();
        m_inputs = 0;
    }

    void Run(QByteArrayView input)
    {
        if (m_inputs++ == kResetEvery)
            Reset();
        const qsizetype chunk = input.isEmpty() ? 1 : 1 + (uint8_t(input.front()) % 64);
        m_module->mainThread = input.isEmpty() || (uint8_t(input.front()) & 0x80) == 0;
        for (qsizetype at = 0; at < input.size(); at += chunk) {
            m_module->KestraBridgeClientDataAvailable(input.sliced(at, std::min(chunk, input.size() - at)));
            m_module->KestraBridgeMessageThreadRun();
        }
        // A pass that ended on a raising line leaves the rest for the next passes.
        for (int pass = 0; pass < 1 << 16 && (m_module->tmpstream.indexOf("\r\n", m_module->tmpstreamPos) >= 0 || m_module->instream.contains("\r\n")); ++pass)
            m_module->KestraBridgeMessageThreadRun();
        if (m_module->tmpstream.indexOf("\r\n", m_module->tmpstreamPos) >= 0 || m_module->instream.contains("\r\n"))
            std::abort();
    }

    TKestraModuleState& Module() { return *m_module; }

private:
    std::unique_ptr<QCoreApplication> m_app;
    QTemporaryDir m_dir;
    std::unique_ptr<TKestraModuleState> m_module;
    int m_inputs = 0;
};

BridgeFuzzModel& Model()
{
    static BridgeFuzzModel model;
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Model().Run(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
