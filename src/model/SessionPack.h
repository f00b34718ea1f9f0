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
#include <memory>
#include <utility>
#include <vector>

class TCarPicture;
class TTelemetryList;

// Bytes packed and not deflated yet. A block of some MB is mapped on its own
// and given back to the system when freed: a frame's raw bytes (hundreds of
// MB late in a long race) are dropped once deflated, and in the heap they
// would stay with the process.
class TRawBytes {
public:
    TRawBytes() = default;
    ~TRawBytes();
    TRawBytes(TRawBytes&& other) noexcept;
    TRawBytes& operator=(TRawBytes&& other) noexcept;
    TRawBytes(const TRawBytes&) = delete;
    TRawBytes& operator=(const TRawBytes&) = delete;

    qsizetype size() const { return m_size; }
    char* data() { return m_data; }
    const char* data() const { return m_data; }
    QByteArrayView view() const { return QByteArrayView(m_data, m_size); }
    // New bytes are left as they are; the bytes kept stay.
    void resize(qsizetype size);
    void truncate(qsizetype size) { m_size = std::min(m_size, size); }

private:
    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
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
