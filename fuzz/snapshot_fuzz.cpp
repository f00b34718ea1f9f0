// libFuzzer target for the snapshot reader (the bytes a relay peer sends):
// any input must read or fail cleanly, and whatever reads must write back to
// bytes that read again and write the same bytes. The input is also read as
// a telemetry log, block by block.
#include "model/Snapshot.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QByteArray writeBlocks(const TModelState& state)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // A state that was read holds nothing the encoding cannot carry.
    if (!WriteSnapshotBlocks(out, state))
        std::abort();
    return out.data();
}

void checkSnapshot(QByteArrayView input)
{
    auto state = std::make_unique<TModelState>();
    TSnapshotBlocks read;
    qsizetype pos = 0;
    QString error;
    if (!ReadSnapshotBlocks(input, pos, *state, read, &error)) {
        if (error != QLatin1String("Stream read error") && !error.startsWith(QLatin1String("Unsupported field type")))
            std::abort();
        return;
    }
    if (pos < 0 || pos > input.size())
        std::abort();

    const QByteArray first = writeBlocks(*state);
    auto again = std::make_unique<TModelState>();
    pos = 0;
    if (!ReadSnapshotBlocks(first, pos, *again, read, &error) || pos != first.size())
        std::abort();
    if (!read.TrackData || !read.SessionInfo || !read.Competitors || !read.Flags)
        std::abort();
    if (writeBlocks(*again) != first)
        std::abort();
}

void checkTelemetryLog(QByteArrayView input)
{
    qsizetype pos = 0;
    for (int block = 0; block < 8; ++block) {
        ArrayOfTelemetryData entry;
        const qsizetype at = pos;
        if (KBReadBlock(input, pos, &entry, kbRecordType<ArrayOfTelemetryData>()) != TKBReadResult::Ok)
            return;
        if (pos <= at || pos > input.size())
            std::abort();
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!KBWriteBlock(out, &entry, kbRecordType<ArrayOfTelemetryData>()))
            std::abort();
        ArrayOfTelemetryData back;
        qsizetype backPos = 0;
        if (KBReadBlock(out.data(), backPos, &back, kbRecordType<ArrayOfTelemetryData>()) != TKBReadResult::Ok
            || backPos != out.size())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    checkSnapshot(input);
    checkTelemetryLog(input);
    return 0;
}
