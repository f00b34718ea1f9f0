#pragma once
// The bridge module of the bridge fuzz targets: the program's decoders, and
// the common frame alone for object types without one, into the mirror
// database in memory, on a session that follows the generated run. The module
// carries over from input to input and starts again every kResetEvery inputs.
#include "FuzzSupport.h"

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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace bridgefuzz {

inline constexpr int kResetEvery = 512;

template <size_t Row>
void MirrorDecoder(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    DecodeMirrorObject(ctx, {QString::fromLatin1(BridgeDispatchTable()[Row].ObjectType), {}, {}}, json);
}

// Room for more rows than the table has, so that a new object type's row is
// fuzzed too.
inline constexpr size_t kRowsAtMost = 64;

template <size_t... Rows>
void InstallMirrorDecoders(std::index_sequence<Rows...>)
{
    // Rows whose type has no decoder yet get the frame alone.
    const size_t rows = BridgeDispatchTable().size();
    ((Rows < rows && !BridgeDispatchTable()[Rows].Decoder
          ? void(SetBridgeDecoder(BridgeDispatchTable()[Rows].ObjectType, &MirrorDecoder<Rows>))
          : void()),
     ...);
}

class BridgeFuzzModel {
public:
    BridgeFuzzModel()
    {
        m_app = fuzzsupport::MakeApplication("bridge_fuzz");
        if (!m_dir.isValid())
            std::abort();
        // The program's decoders, and the frame alone for types without one.
        RegisterBridgeDecoders();
        if (BridgeDispatchTable().size() > kRowsAtMost)
            std::abort();
        InstallMirrorDecoders(std::make_index_sequence<kRowsAtMost>());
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

    // A new input: the module starts again every kResetEvery of them.
    TKestraModuleState& Next()
    {
        if (m_inputs++ == kResetEvery)
            Reset();
        return *m_module;
    }

    void Run(QByteArrayView input)
    {
        Next();
        const qsizetype chunk = input.isEmpty() ? 1 : 1 + (uint8_t(input.front()) % 64);
        m_module->mainThread = input.isEmpty() || (uint8_t(input.front()) & 0x80) == 0;
        for (qsizetype at = 0; at < input.size(); at += chunk) {
            m_module->KestraBridgeClientDataAvailable(input.sliced(at, std::min(chunk, input.size() - at)));
            m_module->KestraBridgeMessageThreadRun();
        }
        Drain();
    }

    // A pass that ended on a raising line leaves the rest for the next passes;
    // after them no complete line may be left.
    void Drain()
    {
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

inline BridgeFuzzModel& Model()
{
    static BridgeFuzzModel model;
    return model;
}

} // namespace bridgefuzz

