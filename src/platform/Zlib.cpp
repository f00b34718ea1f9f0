#include "platform/Zlib.h"

#include <QBuffer>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace lv {

QByteArray zlibCompress(QByteArrayView data, int level)
{
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(bound), Qt::Uninitialized);
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                             reinterpret_cast<const Bytef*>(data.data()),
                             static_cast<uLong>(data.size()), level);
    if (rc != Z_OK)
        return {};
    out.truncate(static_cast<qsizetype>(bound));
    return out;
}

bool zlibDecompress(QByteArrayView data, QByteArray& out, qint64 limit, QString* error)
{
    out.clear();
    if (data.isEmpty())
        return true;
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return fail(QStringLiteral("inflate could not start"));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // Inputs beyond 4 GiB are fed in pieces.
    qsizetype inLeft = data.size();
    constexpr qsizetype kChunk = 256 * 1024;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            if (inLeft == 0)
                break;
            const auto piece = std::min<qsizetype>(inLeft, UINT_MAX);
            zs.avail_in = static_cast<uInt>(piece);
            inLeft -= piece;
        }
        const qint64 room = limit - out.size();
        if (room <= 0) {
            // The stream wants more output than allowed: only acceptable if it ends here.
            char probe;
            zs.next_out = reinterpret_cast<Bytef*>(&probe);
            zs.avail_out = 1;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END && zs.avail_out == 1)
                break;
            inflateEnd(&zs);
            out.clear();
            return fail(QStringLiteral("inflated data exceeds %1 bytes").arg(limit));
        }
        const qsizetype old = out.size();
        const qsizetype grow = static_cast<qsizetype>(std::min<qint64>(room, kChunk));
        out.resize(old + grow);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        zs.avail_out = static_cast<uInt>(grow);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(old + grow - static_cast<qsizetype>(zs.avail_out));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0)
            break;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            const QString msg = zs.msg ? QString::fromLatin1(zs.msg) : QStringLiteral("corrupt data");
            inflateEnd(&zs);
            out.clear();
            return fail(QStringLiteral("inflate failed: %1").arg(msg));
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        out.clear();
        return fail(QStringLiteral("inflate failed: the stream is cut short"));
    }
    return true;
}

bool CompressStream(QBuffer& source, QIODevice& target)
{
    const QByteArray packed = zlibCompress(source.data(), 9);
    if (packed.isEmpty())
        return false;
    return target.write(packed) == packed.size();
}

bool DecompressStream(QIODevice& source, QBuffer& target, qint64 limit, QString* error)
{
    bool ok = true;
    const QByteArray packed = source.readAll();
    if (!packed.isEmpty()) {
        QByteArray plain;
        ok = zlibDecompress(packed, plain, limit, error);
        if (ok && target.write(plain) != plain.size()) {
            ok = false;
            if (error)
                *error = QStringLiteral("target refused the inflated data");
        }
    }
    target.seek(0);
    return ok;
}

} // namespace lv
