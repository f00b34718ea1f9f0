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
    // Deflates the packed bytes in pieces on up to threads threads (0: one
    // per processor). It may run on another thread than Pack, as long as
    // nothing else uses the object meanwhile.
    bool Compress(int threads = 0);
    // Unpacks into into, a fresh state (its session members at their initial
    // values); program members are left alone. The pieces are inflated on up
    // to threads threads. False with error set when the bytes do not read.
    bool Unpack(TModelState& into, QString* error = nullptr, int threads = 0) const;

    bool IsEmpty() const { return m_rawSize == 0; }
    bool IsCompressed() const { return m_compressed; }
    // The bytes of the packed session before deflating.
    qint64 PackedBytes() const { return m_rawSize; }
    // The bytes the object holds: the pieces and the objects kept aside.
    qint64 HeldBytes() const;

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
};
