#include "platform/Zlib.h"

#include "platform/BigBlockAllocator.h"
#include "platform/OnThreads.h"

#include <QBuffer>
#include <QIODevice>
#include <QThread>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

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

namespace {

constexpr qsizetype kPieceBytes = qsizetype(4) << 20;
constexpr qsizetype kWindowBytes = 32 * 1024;

// One piece as raw deflate data that ends on a byte boundary (a sync flush),
// or with the stream's last block when it is the last piece.
bool DeflatePiece(QByteArrayView data, qsizetype from, qsizetype to, int level, bool last, QByteArray& out)
{
    z_stream zs {};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    if (from > 0) {
        const qsizetype start = std::max<qsizetype>(0, from - kWindowBytes);
        deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data.data() + start), uInt(from - start));
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + from));
    zs.avail_in = uInt(to - from);
    // The bound covers the stream's end; a flush marker takes a few bytes more.
    out.resize(qsizetype(deflateBound(&zs, uLong(to - from))) + 16);
    qsizetype used = 0;
    int rc = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = uInt(out.size() - used);
        rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        used = out.size() - qsizetype(zs.avail_out);
        if (last ? rc == Z_STREAM_END : (rc == Z_OK && zs.avail_out > 0 && zs.avail_in == 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            deflateEnd(&zs);
            return false;
        }
        out.resize(out.size() * 2);
    }
    deflateEnd(&zs);
    out.truncate(used);
    return true;
}

// The last block's header found, the piece is made to go on: its mark is
// cleared, the padding after the block zeroed, and an empty stored block (3
// zero header bits, padding, 00 00 FF FF) ends it on a byte boundary.
// unused: the bits of the last byte after the block's end.
void EndNotLast(QByteArray& piece, qsizetype headerByte, int headerMask, int unused)
{
    auto* bytes = reinterpret_cast<uint8_t*>(piece.data());
    bytes[headerByte] = uint8_t(bytes[headerByte] & ~headerMask);
    bytes[piece.size() - 1] = uint8_t(bytes[piece.size() - 1] & ((0x100 >> unused) - 1));
    if (unused < 3)
        piece.append(char(0));
    piece.append("\0\0\xff\xff", 4);
}

// The plain way: the last block is found by inflating the piece a block at a
// time, as zlib's gzjoin example does.
bool MarkNotLastPlain(QByteArray& piece)
{
    z_stream zs {};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return false;
    auto* bytes = reinterpret_cast<Bytef*>(piece.data());
    zs.next_in = bytes;
    zs.avail_in = uInt(piece.size());
    Bytef scratch[64 * 1024];
    // Where the header of the block being read starts: byte and bit mask.
    qsizetype headerByte = 0;
    int headerMask = 1;
    for (;;) {
        zs.next_out = scratch;
        zs.avail_out = sizeof scratch;
        const int rc = inflate(&zs, Z_BLOCK);
        if (rc != Z_OK) {
            inflateEnd(&zs);
            return false;
        }
        if (zs.data_type & 128) {
            // At a block's end; past the last block nothing follows.
            if (zs.data_type & 64)
                break;
            // The next header follows the bits used so far.
            const int unused = zs.data_type & 7;
            const qsizetype used = qsizetype(zs.next_in - bytes);
            if (unused != 0) {
                headerByte = used - 1;
                headerMask = 0x100 >> unused;
            } else {
                headerByte = used;
                headerMask = 1;
            }
        }
    }
    const int unused = zs.data_type & 7;
    const bool whole = zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole || headerByte >= piece.size())
        return false;
    EndNotLast(piece, headerByte, headerMask, unused);
    return true;
}

// ---- The last block found by reading the codes alone ----
//
// Inflating a piece to find its last block took a quarter of the time of
// making it: the same walk over the blocks reads each code and the extra bits
// after it and writes nothing. It fails where zlib's inflate fails (the same
// checks of the block headers, the codes and the distances), so it marks
// exactly the pieces the plain way marks.

// Bits of the data from the lowest of each byte on; past the end it reads
// zeros and notes that it went there.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // At least n (at most 56) bits in the buffer.
    void need(int n)
    {
        if (m_count >= n)
            return;
        if (m_next + 8 <= m_size) {
            uint64_t word;
            std::memcpy(&word, m_data + m_next, 8);
            m_buffer |= word << m_count;
            m_next += size_t(63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        m_nearEnd = true;
        while (m_count < n) {
            if (m_next < m_size)
                m_buffer |= uint64_t(m_data[m_next]) << m_count;
            ++m_next;
            m_count += 8;
        }
    }
    // The buffer was last filled byte by byte: it may hold bits past the end.
    bool nearEnd() const { return m_nearEnd; }
    uint32_t peek(int n) const { return uint32_t(m_buffer & ((uint64_t(1) << n) - 1)); }
    void drop(int n)
    {
        m_buffer >>= n;
        m_count -= n;
    }
    uint32_t take(int n)
    {
        need(n);
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // The position of the next bit to read.
    uint64_t bit() const { return uint64_t(m_next) * 8 - uint64_t(m_count); }
    // Went past the data's end: true once a bit read lies there.
    bool overran() const { return bit() > uint64_t(m_size) * 8; }
    void toByte() { drop(m_count & 7); }
    // On a byte boundary: goes on from that byte.
    void seekByte(size_t byte)
    {
        m_next = byte;
        m_buffer = 0;
        m_count = 0;
        m_nearEnd = false;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0; // the next byte to load
    uint64_t m_buffer = 0;
    int m_count = 0;
    bool m_nearEnd = false;
};

constexpr int kMaxCodeBits = 15;
constexpr int kTableBits = 10;

// A canonical Huffman code: a table of the codes of up to kTableBits bits
// (symbol << 4 | length, 0 for none) and the counts and sorted symbols for
// the longer ones.
struct HuffmanCode {
    uint16_t table[1 << kTableBits];
    uint16_t count[kMaxCodeBits + 1];
    uint16_t symbol[288];
    int longest = 0;
};

enum class CodeKind { Lengths, LiteralLengths, Distances };

// False where zlib's inflate_table fails: an over-subscribed code, or an
// incomplete one (allowed for the literal/length and distance codes when
// it is a single code of one bit). No code at all is allowed for distances.
bool BuildCode(HuffmanCode& h, const uint8_t* lengths, int n, CodeKind kind)
{
    std::fill(std::begin(h.count), std::end(h.count), uint16_t(0));
    for (int i = 0; i < n; ++i)
        ++h.count[lengths[i]];
    h.longest = 0;
    for (int len = kMaxCodeBits; len >= 1; --len)
        if (h.count[len] != 0) {
            h.longest = len;
            break;
        }
    std::fill(std::begin(h.table), std::end(h.table), uint16_t(0));
    if (h.longest == 0)
        return kind == CodeKind::Distances;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - h.count[len];
        if (left < 0)
            return false;
    }
    if (left > 0 && (kind == CodeKind::Lengths || h.longest != 1))
        return false;
    uint16_t offsets[kMaxCodeBits + 2];
    offsets[1] = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len)
        offsets[len + 1] = uint16_t(offsets[len] + h.count[len]);
    // The first code of each length, canonically.
    uint32_t next[kMaxCodeBits + 1];
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + (len > 1 ? h.count[len - 1] : 0)) << 1;
        next[len] = code;
    }
    for (int sym = 0; sym < n; ++sym) {
        const int len = lengths[sym];
        if (len == 0)
            continue;
        h.symbol[offsets[len]++] = uint16_t(sym);
        const uint32_t c = next[len]++;
        if (len > kTableBits)
            continue;
        // The code's bits come first-bit-first from the stream: reversed.
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b)
            reversed |= ((c >> b) & 1) << (len - 1 - b);
        for (uint32_t at = reversed; at < (1u << kTableBits); at += 1u << len)
            h.table[at] = uint16_t((sym << 4) | len);
    }
    return true;
}

// A code longer than the table's (or none) at the start of bits, bit by bit
// as puff does: symbol << 4 | length, 0 for bits that are no code.
[[gnu::noinline]] uint32_t DecodeLong(const HuffmanCode& h, uint32_t bits)
{
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= h.longest; ++len) {
        code |= int((bits >> (len - 1)) & 1);
        const int count = h.count[len];
        if (code - count < first)
            return uint32_t(h.symbol[index + (code - first)]) << 4 | uint32_t(len);
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return 0;
}

// The next symbol, -1 for bits that are no code; the buffer holds
// kMaxCodeBits bits.
inline int DecodeHeld(const HuffmanCode& h, BitReader& in)
{
    uint32_t entry = h.table[in.peek(kTableBits)];
    if (entry == 0) [[unlikely]] {
        entry = DecodeLong(h, in.peek(kMaxCodeBits));
        if (entry == 0)
            return -1;
    }
    in.drop(int(entry & 15));
    return int(entry >> 4);
}

int Decode(const HuffmanCode& h, BitReader& in)
{
    in.need(kMaxCodeBits);
    return DecodeHeld(h, in);
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint32_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The codes of one compressed block read to its end. written: the bytes the
// stream has made so far (no distance may reach before its start).
bool SkipCodes(const HuffmanCode& literals, const HuffmanCode& distances, BitReader& reader, uint64_t& written)
{
    // The reader in registers while the codes are read.
    BitReader in = reader;
    struct Back {
        BitReader& to;
        const BitReader& from;
        ~Back() { to = from; }
    } back {reader, in};
    for (;;) {
        // A length's code with its extra bits and its distance's: 15 + 5 + 15 + 13.
        in.need(48);
        const int sym = DecodeHeld(literals, in);
        if (sym < 256) {
            if (sym < 0)
                return false;
            ++written;
            // Zeros read past the end could be literals without end.
            if (in.nearEnd() && in.overran())
                return false;
            continue;
        }
        if (sym == 256)
            return !in.overran();
        if (sym > 285)
            return false;
        const int l = sym - 257;
        const uint32_t length = kLengthBase[l] + in.peek(kLengthExtra[l]);
        in.drop(kLengthExtra[l]);
        const int d = DecodeHeld(distances, in);
        if (d < 0 || d > 29)
            return false;
        const uint32_t distance = kDistanceBase[d] + in.peek(kDistanceExtra[d]);
        in.drop(kDistanceExtra[d]);
        if (distance > written || in.overran())
            return false;
        written += length;
    }
}

// The fast way: where the last block's header is and how many bits of the
// last byte follow it, for a piece that is one whole raw deflate stream.
bool MarkNotLastFast(QByteArray& piece)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.constData());
    BitReader in(bytes, size_t(piece.size()));
    HuffmanCode literals;
    HuffmanCode distances;
    HuffmanCode lengthCode;
    uint64_t written = 0;
    uint64_t header = 0;
    for (bool last = false; !last;) {
        header = in.bit();
        last = in.take(1) != 0;
        const uint32_t type = in.take(2);
        if (type == 0) {
            in.toByte();
            const uint32_t len = in.take(16);
            const uint32_t nlen = in.take(16);
            if (len != (~nlen & 0xffff) || in.overran())
                return false;
            // The stored bytes are passed over.
            const uint64_t end = in.bit() / 8 + len;
            if (end > uint64_t(piece.size()))
                return false;
            in.seekByte(size_t(end));
            written += len;
            continue;
        }
        uint8_t lengths[288 + 32];
        if (type == 1) {
            std::fill(lengths, lengths + 144, uint8_t(8));
            std::fill(lengths + 144, lengths + 256, uint8_t(9));
            std::fill(lengths + 256, lengths + 280, uint8_t(7));
            std::fill(lengths + 280, lengths + 288, uint8_t(8));
            std::fill(lengths + 288, lengths + 320, uint8_t(5));
            BuildCode(literals, lengths, 288, CodeKind::LiteralLengths);
            BuildCode(distances, lengths + 288, 32, CodeKind::Distances);
        } else if (type == 2) {
            const int nlen = int(in.take(5)) + 257;
            const int ndist = int(in.take(5)) + 1;
            const int ncode = int(in.take(4)) + 4;
            if (nlen > 286 || ndist > 30)
                return false;
            static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            uint8_t codeLengths[19] = {};
            for (int i = 0; i < ncode; ++i)
                codeLengths[kOrder[i]] = uint8_t(in.take(3));
            if (in.overran() || !BuildCode(lengthCode, codeLengths, 19, CodeKind::Lengths))
                return false;
            const int total = nlen + ndist;
            for (int i = 0; i < total;) {
                const int sym = Decode(lengthCode, in);
                if (sym < 0 || in.overran())
                    return false;
                if (sym < 16) {
                    lengths[i++] = uint8_t(sym);
                    continue;
                }
                uint8_t value = 0;
                int repeat = 0;
                if (sym == 16) {
                    if (i == 0)
                        return false;
                    value = lengths[i - 1];
                    repeat = 3 + int(in.take(2));
                } else if (sym == 17) {
                    repeat = 3 + int(in.take(3));
                } else {
                    repeat = 11 + int(in.take(7));
                }
                if (i + repeat > total || in.overran())
                    return false;
                std::fill(lengths + i, lengths + i + repeat, value);
                i += repeat;
            }
            if (lengths[256] == 0 || !BuildCode(literals, lengths, nlen, CodeKind::LiteralLengths)
                || !BuildCode(distances, lengths + nlen, ndist, CodeKind::Distances))
                return false;
        } else {
            return false;
        }
        if (!SkipCodes(literals, distances, in, written))
            return false;
    }
    // The stream ends in the piece's last byte.
    const uint64_t end = in.bit();
    if (end > uint64_t(piece.size()) * 8 || (end + 7) / 8 != uint64_t(piece.size()))
        return false;
    EndNotLast(piece, qsizetype(header / 8), 1 << (header % 8), int((8 - end % 8) % 8));
    return true;
}

// Deflates the pieces of `data` on several threads with `deflatePiece(from,
// to, last, out)` and joins them under one zlib header and checksum.
template <typename DeflatePieceFn>
std::vector<QByteArray> PackPieces(QByteArrayView data, int level, int threads, const DeflatePieceFn& deflatePiece)
{
    const qsizetype pieces = std::max<qsizetype>(1, (data.size() + kPieceBytes - 1) / kPieceBytes);
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    threads = int(std::min<qsizetype>(threads, pieces));
    std::vector<QByteArray> packed(static_cast<size_t>(pieces));
    std::vector<uLong> sums(size_t(pieces), 0);
    std::atomic<qsizetype> next {0};
    std::atomic<bool> failed {false};
    auto work = [&](int) {
        for (qsizetype i = next++; i < pieces && !failed; i = next++) {
            const qsizetype from = i * kPieceBytes;
            const qsizetype to = std::min(data.size(), from + kPieceBytes);
            if (!deflatePiece(from, to, i == pieces - 1, packed[size_t(i)]))
                failed = true;
            // libdeflate's sum is zlib's, worked out a few times faster.
            sums[size_t(i)] = libdeflate_adler32(1, data.data() + from, size_t(to - from));
        }
    };
    OnThreads(threads, work);
    if (failed)
        return {};

    // The header zlib writes for the level, then the pieces, then the
    // checksum of the whole data, high byte first.
    const int flags = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    int header = 0x7800 | (flags << 6);
    header += 31 - header % 31;
    uLong sum = adler32(0, nullptr, 0);
    for (qsizetype i = 0; i < pieces; ++i) {
        const qsizetype n = std::min(data.size(), (i + 1) * kPieceBytes) - i * kPieceBytes;
        sum = adler32_combine(sum, sums[size_t(i)], z_off_t(n));
    }
    std::vector<QByteArray> parts;
    parts.reserve(packed.size() + 2);
    parts.push_back(QByteArray(1, char(header >> 8)).append(char(header & 0xff)));
    for (QByteArray& piece : packed)
        parts.push_back(std::move(piece));
    QByteArray trailer;
    for (int shift = 24; shift >= 0; shift -= 8)
        trailer.append(char((sum >> shift) & 0xff));
    parts.push_back(trailer);
    return parts;
}

QByteArray Joined(std::vector<QByteArray> parts)
{
    qsizetype total = 0;
    for (const QByteArray& part : parts)
        total += part.size();
    QByteArray out;
    out.reserve(total);
    for (QByteArray& part : parts) {
        out.append(part);
        part = QByteArray();
    }
    return out;
}

template <typename DeflatePieceFn>
QByteArray JoinPieces(QByteArrayView data, int level, int threads, const DeflatePieceFn& deflatePiece)
{
    return Joined(PackPieces(data, level, threads, deflatePiece));
}

std::vector<QByteArray> FastPieces(QByteArrayView data, int level, int threads)
{
    level = std::clamp(level, 1, 12);
    return PackPieces(data, std::min(level, 9), threads, [&](qsizetype from, qsizetype to, bool last, QByteArray& out) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c)
            return false;
        const size_t n = size_t(to - from);
        out.resize(qsizetype(libdeflate_deflate_compress_bound(c, n)));
        const size_t made = libdeflate_deflate_compress(c, data.data() + from, n, out.data(), size_t(out.size()));
        libdeflate_free_compressor(c);
        if (made == 0)
            return false;
        out.truncate(qsizetype(made));
        return last || MarkNotLastFast(out) || MarkNotLastPlain(out);
    });
}

} // namespace

bool markDeflateNotLast(QByteArray& piece, bool plain)
{
    return plain ? MarkNotLastPlain(piece) : MarkNotLastFast(piece);
}

QByteArray zlibCompressParallel(QByteArrayView data, int level, int threads)
{
    return JoinPieces(data, level, threads, [&](qsizetype from, qsizetype to, bool last, QByteArray& out) {
        return DeflatePiece(data, from, to, level, last, out);
    });
}

bool zlibDecompressInto(QByteArrayView data, char* out, qsizetype size)
{
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        return false;
    size_t made = 0;
    const libdeflate_result r
        = libdeflate_zlib_decompress(d, data.data(), size_t(data.size()), out, size_t(size), &made);
    libdeflate_free_decompressor(d);
    return r == LIBDEFLATE_SUCCESS && made == size_t(size);
}

namespace {

// Where the pieces of a stream of FastPieces' making may start: after the
// zlib header, and after each 00 00 FF FF, the end of the empty stored block
// that ends every piece but the last. The same bytes may also lie inside a
// piece, so these are only candidates, each checked by its inflate.
std::vector<qsizetype> PieceStartCandidates(QByteArrayView data, qsizetype from, qsizetype to, qsizetype most)
{
    std::vector<qsizetype> starts {from};
    const char* bytes = data.data();
    for (qsizetype at = from; at + 4 <= to && qsizetype(starts.size()) <= most;) {
        const void* ff = std::memchr(bytes + at + 2, 0xff, size_t(to - at - 2));
        if (!ff)
            break;
        const qsizetype p = static_cast<const char*>(ff) - bytes;
        if (p + 1 < to && bytes[p + 1] == char(0xff) && bytes[p - 1] == 0 && bytes[p - 2] == 0) {
            starts.push_back(p + 2);
            at = p + 2;
        } else {
            at = p - 1;
        }
    }
    return starts;
}

std::atomic<int64_t> gStreamsInflatedInPieces {0};

} // namespace

int64_t StreamsInflatedInPieces()
{
    return gStreamsInflatedInPieces.load();
}

bool zlibDecompressPieces(QByteArrayView data, QByteArray& out, qint64 limit, QString* error, int threads)
{
    const auto plain = [&] { return zlibDecompress(data, out, limit, error); };
    // A zlib header without a preset dictionary, then at least two pieces and the checksum.
    if (data.size() < 2 + 4 + 4)
        return plain();
    const auto cmf = uint8_t(data[0]);
    const auto flg = uint8_t(data[1]);
    if ((cmf & 0x0f) != Z_DEFLATED || (cmf >> 4) > 7 || (flg & 0x20) || ((cmf << 8) | flg) % 31 != 0)
        return plain();
    const qsizetype end = data.size() - 4;
    // No more pieces than the limit allows: a stream whose bytes claim more
    // is left to the plain inflate, which reports it.
    const qsizetype most = qsizetype(std::min<qint64>(limit / kPieceBytes + 1, 1 << 20));
    const std::vector<qsizetype> starts = PieceStartCandidates(data, 2, end, most);
    const auto count = qsizetype(starts.size());
    if (count < 2 || count > most || qint64(count - 1) * kPieceBytes > limit)
        return plain();
    const qint64 lastRoom = std::min<qint64>(kPieceBytes, limit - qint64(count - 1) * kPieceBytes);
    try {
        out.resize(qsizetype(count - 1) * kPieceBytes + qsizetype(lastRoom));
    } catch (const std::bad_alloc&) {
        return plain();
    }
    // A long race's output is over a hundred MB written once, on fresh pages.
    lv::adviseHugePages(out.data(), size_t(out.size()));
    std::vector<uint32_t> sums(size_t(count), 0);
    qsizetype lastSize = 0;
    std::atomic<qsizetype> next {0};
    std::atomic<bool> failed {false};
    auto work = [&](int) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d) {
            failed = true;
            return;
        }
        QByteArray ended;
        for (qsizetype i = next++; i < count && !failed; i = next++) {
            const bool last = i == count - 1;
            const qsizetype from = starts[size_t(i)];
            const qsizetype to = last ? end : starts[size_t(i) + 1];
            // A piece but the last goes on into the next one: a final empty
            // block (fixed codes, end of block) makes it a whole stream.
            QByteArrayView in = data.sliced(from, to - from);
            if (!last) {
                ended.resize(0);
                ended.append(in);
                ended.append("\x03\x00", 2);
                in = ended;
            }
            char* at = out.data() + i * kPieceBytes;
            const size_t room = last ? size_t(lastRoom) : size_t(kPieceBytes);
            size_t used = 0;
            size_t made = 0;
            const libdeflate_result r
                = libdeflate_deflate_decompress_ex(d, in.data(), size_t(in.size()), at, room, &used, &made);
            if (r != LIBDEFLATE_SUCCESS || used != size_t(in.size()) || (!last && made != size_t(kPieceBytes))) {
                failed = true;
                break;
            }
            if (last)
                lastSize = qsizetype(made);
            sums[size_t(i)] = libdeflate_adler32(1, at, made);
        }
        libdeflate_free_decompressor(d);
    };
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    threads = int(std::min<qsizetype>(threads, count));
    OnThreads(threads, work);
    if (!failed) {
        uLong sum = sums[0];
        for (qsizetype i = 1; i < count; ++i)
            sum = adler32_combine(sum, sums[size_t(i)], z_off_t(i == count - 1 ? lastSize : kPieceBytes));
        const auto* trailer = reinterpret_cast<const uint8_t*>(data.data() + end);
        const uLong expected
            = (uLong(trailer[0]) << 24) | (uLong(trailer[1]) << 16) | (uLong(trailer[2]) << 8) | uLong(trailer[3]);
        if (sum == expected) {
            out.truncate(qsizetype(count - 1) * kPieceBytes + lastSize);
            ++gStreamsInflatedInPieces;
            return true;
        }
    }
    return plain();
}

QByteArray zlibCompressFast(QByteArrayView data, int level, int threads)
{
    return Joined(FastPieces(data, level, threads));
}

QByteArray CompressSnapshot(QByteArrayView data)
{
    return zlibCompressFast(data, kSnapshotFastLevel);
}

std::vector<QByteArray> CompressSnapshotParts(QByteArrayView data)
{
    return FastPieces(data, kSnapshotFastLevel, 0);
}

bool CompressStream(QBuffer& source, QIODevice& target)
{
    const QByteArray packed = CompressSnapshot(source.data());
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
