#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

class QBuffer;
class QIODevice;

namespace lv {

// Largest output an inflate may produce unless the caller gives its own bound:
// a small compressed stream must never grow into all of memory.
inline constexpr qint64 kDefaultInflateLimit = qint64(256) * 1024 * 1024;

// The level session snapshots are packed at: within a tenth of level 9's size
// on a long race's snapshot, in a small part of its time.
inline constexpr int kSnapshotLevel = 6;
// The level of zlibCompressFast that packs them: a 24-hour race's file is 6 %
// larger than zlib's level 6 makes it, in two thirds of the processor time of
// level 5 (3 % larger), which held up the end of the program after a long race.
inline constexpr int kSnapshotFastLevel = 3;

// A session snapshot packed as one zlib stream (zlibCompressFast at
// kSnapshotFastLevel); empty on failure.
QByteArray CompressSnapshot(QByteArrayView data);
// The same stream in its parts (header, packed pieces, checksum), for writing
// one after another without joining them in memory first: a long race's
// packed snapshot is tens of MB. Empty on failure.
std::vector<QByteArray> CompressSnapshotParts(QByteArrayView data);

// Deflates the whole of `source` (from position 0) as CompressSnapshot does
// and writes it at the current position of `target`. False when the target
// refuses the bytes.
bool CompressStream(QBuffer& source, QIODevice& target);

// Inflates the bytes from the current position of `source` to its end as one
// zlib stream into `target` at its current position, then rewinds `target`.
// False (with `error` set) on corrupt input or output beyond `limit`; nothing
// remaining in `source` is not an error.
bool DecompressStream(QIODevice& source, QBuffer& target,
                      qint64 limit = kDefaultInflateLimit, QString* error = nullptr);

// The same on whole buffers.
QByteArray zlibCompress(QByteArrayView data, int level = 9);
// One zlib stream, as zlibCompress gives at that level, made on several
// threads (0: one per processor): the data is cut in pieces of some MB, each
// deflated with the 32 KB before it as its dictionary and ended on a byte
// boundary, and the pieces are joined under one header and checksum. Any
// inflater reads it as it reads zlibCompress's output.
QByteArray zlibCompressParallel(QByteArrayView data, int level, int threads = 0);
// The same stream shape made with libdeflate (levels 1…12), several times
// faster than zlib at a like size: each piece is deflated on its own (no
// dictionary), its last block is found by reading its codes and marked not
// last, and an empty stored block brings it to a byte boundary
// (markDeflateNotLast).
// zlibCompressParallel is the plain version of it.
QByteArray zlibCompressFast(QByteArrayView data, int level, int threads = 0);
// One whole raw deflate stream (one piece of zlibCompressFast's) made to go
// on: its last block's mark cleared, the padding after it zeroed, and an
// empty stored block added that ends it on a byte boundary. The last block is
// found by reading the codes alone (the fast way), or with plain by inflating
// it with zlib; both refuse what zlib's inflate refuses. False, the data left
// as it was, for anything but one whole stream that ends in its last byte.
bool markDeflateNotLast(QByteArray& piece, bool plain = false);
bool zlibDecompress(QByteArrayView data, QByteArray& out,
                    qint64 limit = kDefaultInflateLimit, QString* error = nullptr);
// The same result (data, errors and all) with the pieces of a stream that
// CompressSnapshot made inflated on several threads (0: one per processor)
// with libdeflate: the pieces are found at their empty stored blocks, and
// each must inflate on its own to exactly a whole piece and end where the
// next begins, and the whole data must match the stream's checksum. Any
// other stream, and any stream where one of these fails, is inflated in
// order by zlibDecompress, its plain version.
bool zlibDecompressPieces(QByteArrayView data, QByteArray& out,
                          qint64 limit = kDefaultInflateLimit, QString* error = nullptr, int threads = 0);
// How many streams zlibDecompressPieces inflated by pieces, for tests.
int64_t StreamsInflatedInPieces();
// Inflates one zlib stream whose inflated size the caller knows into exactly
// that many bytes at out, with libdeflate (several times faster than zlib's
// inflate). False when the stream is corrupt or inflates to another size.
// zlibDecompress is the plain version of it.
bool zlibDecompressInto(QByteArrayView data, char* out, qsizetype size);

} // namespace lv
