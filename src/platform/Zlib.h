#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QBuffer;
class QIODevice;

namespace lv {

// Largest output an inflate may produce unless the caller gives its own bound:
// a small compressed stream must never grow into all of memory.
inline constexpr qint64 kDefaultInflateLimit = qint64(256) * 1024 * 1024;

// Deflates the whole of `source` (from position 0) at level 9 as one zlib stream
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
bool zlibDecompress(QByteArrayView data, QByteArray& out,
                    qint64 limit = kDefaultInflateLimit, QString* error = nullptr);

} // namespace lv
