#pragma once

// The session snapshot and the telemetry log: the live session (track,
// session information, competitors with all their laps, flag periods) and
// every car's telemetry ring as byte streams in one self-describing block
// encoding. The encoding is driven by the records' field tables, so any
// record of FieldTables.h can travel in a block.
//
// A block is 4 header bytes (format version 1, option flags, data version as
// UInt16) and the value: a record field by field in byte order, its numbers,
// Booleans and reserved spans as they lie in the packed layout, each text as
// an Int32 count of UTF-16 code units and the units, each dynamic array as an
// Int32 count and its elements, object references as 4 zero bytes.
//
// Snapshots come from relay peers, so the reader takes nothing on trust: each
// count and length is checked against the bytes that remain before anything
// is allocated, and a session is read into a state of its own that replaces
// the live one only when the whole stream was read.

#include "model/FieldTables.h"
#include "model/Globals.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

class QIODevice;

// Option flags of a block header. The program writes kdoAnsiStringCodePage
// alone (with bit 0, which is always set): UTF-16 texts and 32-bit counts.
enum TKBDynamicOption : uint8_t {
    kdoAlwaysSet = 0x01,
    kdoUTF16ToUTF8 = 0x02,
    kdoLimitToWordSize = 0x04,
    kdoAnsiStringCodePage = 0x08,
    kdoCPUArchCompatibility = 0x10,
};

constexpr uint8_t SnapshotFormatVersion = 1;
constexpr uint16_t SnapshotDataVersion = 1;
constexpr int SnapshotHeaderSize = 4;

// The value type of one block: a record, or a dynamic array (of records,
// texts or Int32).
struct TKBType {
    const RecordTable* record = nullptr;
    const DynArrayOps* array = nullptr;
};

template <class T>
TKBType kbRecordType()
{
    return TKBType {&recordTable<T>(), nullptr};
}

template <class T>
TKBType kbArrayType()
{
    static const DynArrayOps ops = [] {
        DynArrayOps o {};
        o.elementKind = FieldKind::Record;
        o.elementTable = &recordTable<T>();
        o.elementSize = o.elementTable->size;
        o.length = [](const void* a) { return static_cast<const DynArray<T>*>(a)->length(); };
        o.setLength = [](void* a, int32_t n) { static_cast<DynArray<T>*>(a)->setLength(n); };
        o.element = [](void* a, int32_t i) -> void* { return &(*static_cast<DynArray<T>*>(a))[i]; };
        return o;
    }();
    return TKBType {nullptr, &ops};
}

enum class TKBReadResult {
    Ok,        // the block was read into the value
    Rejected,  // another format or data version: nothing read, position unchanged
    Failed,    // truncated or malformed: the error text says why
};

// The exact size of the block of value (header included); -1 with error set
// when the value holds a type the encoding cannot carry.
int64_t KBEncodedSize(const void* value, const TKBType& type, QString* error = nullptr);

// Writes one block at the stream's position. With preSize the exact size is
// computed first so that a memory stream grows once. False with "Stream write
// error" when the stream takes fewer bytes, or "Unsupported field type %s".
bool KBWriteBlock(QIODevice& stream, const void* value, const TKBType& type,
                  uint16_t dataVersion = SnapshotDataVersion, bool preSize = true,
                  QString* error = nullptr);

// Reads one block from data at pos into value and advances pos past it. A
// failed read may leave value half filled: callers read into a fresh value.
TKBReadResult KBReadBlock(QByteArrayView data, qsizetype& pos, void* value, const TKBType& type,
                          uint16_t dataVersion = SnapshotDataVersion, QString* error = nullptr);
// The same from a stream: on success or rejection the stream is left after
// what was read (a sequential device loses the bytes after the block).
TKBReadResult KBReadBlock(QIODevice& stream, void* value, const TKBType& type,
                          uint16_t dataVersion = SnapshotDataVersion, QString* error = nullptr);

// Which of the four snapshot blocks were read (a rejected block is not).
struct TSnapshotBlocks {
    bool TrackData = false;
    bool SessionInfo = false;
    bool Competitors = false;
    bool Flags = false;
};

// The four blocks of state's session (LiveTrackData, LiveSessionInfo with an
// empty Values list, LiveCompetitors, FlagList). State is not changed.
// threads: 1 writes on this thread alone; more encode the competitors on that
// many threads, each into its own place of the stream (the same bytes); 0
// does so on one thread per processor once the block is some MB long.
bool WriteSnapshotBlocks(QIODevice& stream, const TModelState& state, QString* error = nullptr,
                         int threads = 1);

// Reads the four blocks at pos into the session members of into (a fresh
// state). False on the first failed block. threads: 1 reads on this thread
// alone; more decode the competitors on that many threads (one quick pass
// finds where each car starts); 0 does so on one thread per processor once
// the block is some MB long. The state read is the same either way.
bool ReadSnapshotBlocks(QByteArrayView data, qsizetype& pos, TModelState& into,
                        TSnapshotBlocks& read, QString* error = nullptr, int threads = 0);
// How many competitor blocks were decoded on several threads (a block whose
// pieces do not fit is decoded again in order and not counted), for tests.
int64_t CompetitorBlocksReadOnThreads();

// Writes the live session's four blocks (a long race's on several threads).
// False (the stream holding the blocks written so far) on any error.
bool WriteSessionSnapshot(QIODevice& stream, QString* error = nullptr);

// Reads a snapshot written by WriteSessionSnapshot and continues with it:
// the blocks read replace LiveTrackData, LiveSessionInfo, LiveCompetitors and
// FlagList, the track definition is rebuilt and the session database named
// after the session is opened. On a read error nothing of the live model has
// changed.
bool ReadSessionSnapshot(QIODevice& stream, QString* error = nullptr);

// Waits until the cars a session read replaced are freed: a read frees them
// on a thread of its own that gives way to it and to the paint after it. For
// measurements that start from a settled program.
void WaitForReplacedSession();

// The snapshot deflated (zlib, level 9) as session files and the relay carry
// it, and read back with the inflated size bounded by limit.
bool WriteCompressedSessionSnapshot(QIODevice& stream, QString* error = nullptr);
bool ReadCompressedSessionSnapshot(QIODevice& stream, qint64 limit, QString* error = nullptr);

// One block per entry of TelemetryLogs, each holding its first Count samples.
// The result is that of the last entry (false when there are none).
bool WriteTelemetryLog(QIODevice& stream);

// Sizes TelemetryLogs to the competitor count and reads one block into each
// entry in order until the stream ends or fails; an entry whose block fails
// keeps its previous content.
void ReadTelemetryLog(QIODevice& stream);
