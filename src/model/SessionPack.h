#pragma once

// A session kept apart from the live one as bytes: what CopySessionState
// copies, each array written once (an array met again is written as a
// reference to the first, so arrays that shared storage share it again when
// unpacked), the objects the records own cloned aside, and the bytes deflated
// in pieces. A kept session then costs its packed size, a small part of its
// memory, and unpacks into the state CopySessionState would have made of it.
// CopySessionState is the plain version of a pack and an unpack.

#include "model/Globals.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class TCarPicture;
class TTelemetryList;

// Bytes packed and not deflated yet. A block of 64 kB or more is mapped on
// its own, in whole 4 kB pages, and given back to the system when freed: a
// frame's raw bytes (hundreds of MB late in a long race) are dropped once
// deflated, and in the heap they would stay with the process.
class TRawBytes {
public:
    TRawBytes() = default;
    ~TRawBytes();
    TRawBytes(TRawBytes&& other) noexcept;
    TRawBytes& operator=(TRawBytes&& other) noexcept;
    TRawBytes(const TRawBytes&) = delete;
    TRawBytes& operator=(const TRawBytes&) = delete;

    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return m_capacity; }
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    QByteArrayView view() const { return QByteArrayView(m_data, m_size); }
    // New bytes are left as they are; the bytes kept stay.
    void resize(qsizetype size);
    void truncate(qsizetype size) { m_size = std::min(m_size, size); }

private:
    void Free() noexcept;

    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

// Raw blocks kept from one pack for the next, each by the piece it held (a
// car, a line's crossings): a piece grows a little from one pack to the
// next, and bytes written on memory the process holds already cost no trip
// to the kernel, where fresh pages cost more than the packing itself.
// Compress gives a session's blocks back, Prepare grows them and faults
// them in (on a thread of its own, before the pack that takes them), Pack
// takes them. Blocks given back by a pack that a later one has followed
// are freed: that pack found the room without them and took its own.
// Thread safe. Once released, blocks given back are freed.
class TRawRoom {
public:
    // Each block kept made room for ratio times the bytes it held and a
    // little more (not a mapped block for a piece of some kB), and faulted in.
    void Prepare(double ratio);
    // Frees every block; blocks given back afterwards are freed at once.
    void Release();
    // The bytes the blocks kept reserve (their capacity).
    qint64 HeldBytes() const;

private:
    friend class TPackedSession;
    friend class TSessionPacker;
    struct TKept {
        TRawBytes block;
        qsizetype held = 0;  // the bytes of the piece it held
    };
    // A pack that takes blocks begins: its number.
    uint64_t BeginPack();
    // The block kept for the piece, or an empty one.
    TRawBytes Take(int32_t piece);
    void Give(int32_t piece, TRawBytes&& block, uint64_t pack);

    mutable std::mutex m_lock;
    std::unordered_map<int32_t, TKept> m_kept;
    uint64_t m_packs = 0;
    bool m_released = false;
};

class TPackedSession {
public:
    TPackedSession();
    ~TPackedSession();
    TPackedSession(const TPackedSession&) = delete;
    TPackedSession& operator=(const TPackedSession&) = delete;

    // Packs the session members of from, reading them through const access
    // only, so no write mark of the source moves. False (nothing kept) when a
    // record holds an array of a type the packer does not know. The bytes
    // expected (a former pack's) save the buffer's growing. threads > 1: the
    // cars and the lines' crossings are packed on that many threads, each into
    // bytes of its own; the bytes are those of the pack on one thread (the
    // plain version), which is made instead when two of them share an array
    // or an object.
    bool Pack(const TModelState& from, qint64 expectedBytes = 0, int threads = 1);
    // The pieces packed apart take their bytes from room's blocks, and
    // Compress gives them back there instead of freeing them.
    void KeepRawIn(std::shared_ptr<TRawRoom> room) { m_room = std::move(room); }
    // Deflates the packed bytes in pieces (of pieceBytes, 0: some MB) on up
    // to threads threads (0: one per processor). It may run on another thread
    // than Pack, as long as nothing else uses the object meanwhile.
    bool Compress(int threads = 0, qint64 pieceBytes = 0);
    // Unpacks into into, a fresh state (its session members at their initial
    // values); program members are left alone. The pieces are inflated on up
    // to threads threads while the unpack reads those inflated already.
    // False with error set when the bytes do not read. inflateFirst: every
    // piece is inflated before the unpack starts (the plain version).
    bool Unpack(TModelState& into, QString* error = nullptr, int threads = 0, bool inflateFirst = false) const;

    bool IsEmpty() const { return m_rawSize == 0; }
    bool IsCompressed() const { return m_compressed; }
    // The bytes of the packed session before deflating.
    qint64 PackedBytes() const { return m_rawSize; }
    // The bytes the object holds: the pieces and the objects kept aside.
    qint64 HeldBytes() const;
    // The packed bytes before Compress, joined: two packs compare by them.
    QByteArray RawBytes() const;
    // Whether the cars and the lines' crossings unpack on several threads
    // (none of them refers to another's arrays or objects).
    bool UnpacksOnThreads() const { return !m_segments.empty() && !m_inOrder; }

private:
    friend class TSessionPacker;
    friend class TSessionUnpacker;

    std::vector<TRawBytes> m_raw;      // the raw bytes in pieces, until deflated
    std::vector<int32_t> m_rawPieces;  // each one's piece number (0: not kept in a room)
    std::shared_ptr<TRawRoom> m_room;
    uint64_t m_roomPack = 0;           // this pack's number in the room
    std::vector<QByteArray> m_pieces;  // the deflated pieces
    std::vector<qint64> m_pieceSizes;  // the raw size of each piece
    qint64 m_rawSize = 0;
    bool m_compressed = false;
    std::vector<std::unique_ptr<TCarPicture>> m_pictures;
    std::vector<std::unique_ptr<TTelemetryList>> m_lists;
    std::vector<QVariant> m_variants;
    // The byte ranges of the pieces (each car, each line's crossings), which
    // unpack on several threads unless one refers to another's arrays or objects.
    std::vector<std::pair<qint64, qint64>> m_segments;
    bool m_inOrder = false;
};
