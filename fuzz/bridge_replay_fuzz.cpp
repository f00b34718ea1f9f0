// libFuzzer target for the replay of a bridge log: any bytes are the log a
// user loads in the bridge window; its lines are read as the replay reads them
// (empty ones passed over, overlong ones skipped, the verbose log's stamp cut
// off) and handed to the bridge module line by line, a pass after each, as the
// replay pump does. Nothing may crash, and no complete line may be left.
#include "BridgeFuzzModel.h"

#include "bridge/BridgeReplay.h"

#include <QBuffer>
#include <QByteArray>
#include <QMutexLocker>

#include <cstddef>
#include <cstdint>

namespace {

// Far below the bridge's own limit, so that inputs of a few kilobytes reach
// the skipping of overlong lines.
constexpr qsizetype kLineLimit = 512;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKestraModuleState& module = bridgefuzz::Model().Next();
    module.mainThread = true;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer log(&bytes);
    log.open(QIODevice::ReadOnly);
    while (const std::optional<QByteArray> line = NextBridgeReplayLine(log, kLineLimit, {})) {
        {
            QMutexLocker lock(&module.streamcriticalsection);
            module.instream.append(BridgeReplayLineWithoutStamp(*line));
            module.instream.append("\r\n");
        }
        module.KestraBridgeMessageThreadRun();
    }
    bridgefuzz::Model().Drain();
    return 0;
}
