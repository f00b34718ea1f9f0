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
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class TCarPicture;
class TTelemetryList;

class TPackedSession {
public:
    TPackedSession();
    ~TPackedSession();
    TPackedSession(const TPackedSession&) = delete;
    TPackedSession& operator=(const TPackedSession&) = delete;

    // Packs the session members of from, reading them through const access
    // only, so no write mark of the source moves. False (nothing kept) when a
    // record holds an array of a type the packer does not know. The bytes
    // expected (a former pack's) save the buffer's growing.
    bool Pack(const TModelState& from, qint64 expectedBytes = 0);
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

    // Keeps room for an unpack of bytes packed bytes, its memory touched now,
    // so that the unpacks to come (one at a time) take it instead of fresh
    // pages; a larger room already kept stays. Drop gives it back.
    static void KeepRoomForUnpack(qint64 bytes);
    static void DropRoomForUnpack();

    bool IsEmpty() const { return m_rawSize == 0; }
    bool IsCompressed() const { return m_compressed; }
    // The bytes of the packed session before deflating.
    qint64 PackedBytes() const { return m_rawSize; }
    // The bytes the object holds: the pieces and the objects kept aside.
    qint64 HeldBytes() const;
    // Whether the cars and the lines' crossings unpack on several threads
    // (none of them refers to another's arrays or objects).
    bool UnpacksOnThreads() const { return !m_segments.empty() && !m_inOrder; }

private:
    friend class TSessionPacker;
    friend class TSessionUnpacker;

    std::vector<QByteArray> m_pieces;  // one piece of raw bytes, or the deflated pieces
    std::vector<qint64> m_pieceSizes;  // the raw size of each deflated piece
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
