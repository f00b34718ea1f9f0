#include "platform/Zlib.h"

#include <QBuffer>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <random>

namespace {

// What a random mix of data holds: lap records (with a time or not), runs
// of one byte (drawn from the first runBytes values) and noise.
struct TMix {
    bool times;
    unsigned longestRun;
    unsigned runBytes;
    unsigned longestNoise;
};

QByteArray MixedBytes(std::mt19937& rng, qsizetype size, const TMix& mix)
{
    QByteArray data;
    while (data.size() < size) {
        switch (rng() % 3) {
        case 0:
            if (mix.times)
                data += "car " + QByteArray::number(int(rng() % 60)) + " lap " + QByteArray::number(int(rng() % 900))
                    + " time " + QByteArray::number(int(rng() % 100000)) + ';';
            else
                data += "car " + QByteArray::number(int(rng() % 60)) + " lap " + QByteArray::number(int(rng() % 900)) + ';';
            break;
        case 1:
            data += QByteArray(int(rng() % mix.longestRun), char(rng() % mix.runBytes));
            break;
        default:
            for (int n = int(rng() % mix.longestNoise); n > 0; --n)
                data += char(rng());
            break;
        }
    }
    data.truncate(size);
    return data;
}

TEST(ZlibTest, CompressStreamWritesOneZlibStreamOfWholeSourceAtTargetPosition)
{
    QByteArray plain;
    for (int i = 0; i < 5000; ++i)
        plain += QByteArray::number(i % 97) + ',';
    QBuffer source(&plain);
    source.open(QIODevice::ReadOnly);
    source.seek(100); // the whole source counts, wherever it stands
    QByteArray packed = "HEAD";
    QBuffer target(&packed);
    target.open(QIODevice::ReadWrite);
    target.seek(4);
    ASSERT_TRUE(lv::CompressStream(source, target));
    ASSERT_GT(packed.size(), 6);
    EXPECT_EQ(packed.left(4), "HEAD");
    EXPECT_EQ(static_cast<unsigned char>(packed.at(4)), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(packed.at(5)), 0x5E); // the header of level 5

    QBuffer in(&packed);
    in.open(QIODevice::ReadOnly);
    in.seek(4);
    QByteArray back;
    QBuffer out(&back);
    out.open(QIODevice::ReadWrite);
    ASSERT_TRUE(lv::DecompressStream(in, out));
    EXPECT_EQ(back, plain);
    EXPECT_EQ(out.pos(), 0);
}

// Pieces made on several threads join into one stream that plain inflate
// reads whole: across the piece boundaries, for data that repeats over them,
// for random data, and for the sizes at the edges.
TEST(ZlibTest, ParallelCompressionIsOneStreamOfTheWholeData)
{
    std::mt19937 rng(23);
    QByteArray repeating;
    while (repeating.size() < 4 * 1024 * 1024 + 70000) // two pieces
        repeating += "lap " + QByteArray::number(int(rng() % 5000)) + " speed " + QByteArray::number(int(rng() % 300)) + ';';
    QByteArray random(4 * 1024 * 1024 + 9, Qt::Uninitialized);
    for (char& c : random)
        c = char(rng());
    const QByteArray small = repeating.left(40000);
    for (const QByteArray* data : std::initializer_list<const QByteArray*> {&repeating, &random, &small}) {
        for (int level : {1, 6, 9}) { // each level's header
            for (int threads : {1, 3}) {
                if (data != &small && level != 6)
                    continue;
                const QByteArray packed = lv::zlibCompressParallel(*data, level, threads);
                const QByteArray serial = lv::zlibCompress(*data, level);
                ASSERT_GT(packed.size(), 6);
                EXPECT_EQ(packed.left(2), serial.left(2)) << level;
                EXPECT_EQ(packed.right(4), serial.right(4)) << level; // the checksum
                // About the size one call gives: only the joins cost a little.
                EXPECT_LT(packed.size(), serial.size() + serial.size() / 50 + 64) << level;
                QByteArray back;
                ASSERT_TRUE(lv::zlibDecompress(packed, back, qint64(64) << 20)) << level << " " << threads;
                EXPECT_TRUE(back == *data) << level << " " << threads;
            }
        }
    }
    QByteArray back = "x";
    ASSERT_TRUE(lv::zlibDecompress(lv::zlibCompressParallel(QByteArray(), 6), back));
    EXPECT_TRUE(back.isEmpty());
}

// The libdeflate path against the plain zlib one: on random mixes of text,
// repeats and noise over several pieces, both inflate to the data, and the
// fast stream stays about as small.
TEST(ZlibTest, FastCompressionMatchesThePlainParallelOne)
{
    std::mt19937 rng(41);
    for (int round = 0; round < 3; ++round) {
        const qsizetype size = qsizetype(rng() % (9 * 1024 * 1024)) + 1;
        const QByteArray data = MixedBytes(rng, size, {true, 5000, 256, 3000});
        // The snapshot's stream written part by part is the stream made whole.
        QByteArray parts;
        for (const QByteArray& part : lv::CompressSnapshotParts(data))
            parts += part;
        EXPECT_TRUE(parts == lv::CompressSnapshot(data)) << size;
        const int threads = 1 + int(rng() % 4);
        const QByteArray plain = lv::zlibCompressParallel(data, 6, threads);
        for (int level : {1, lv::kSnapshotFastLevel, 9}) {
            const QByteArray fast = lv::zlibCompressFast(data, level, threads);
            ASSERT_GT(fast.size(), 6) << level;
            EXPECT_EQ(fast.right(4), plain.right(4)) << level; // the checksum
            if (level >= lv::kSnapshotFastLevel)
                EXPECT_LT(fast.size(), plain.size() + plain.size() / 10 + 64) << level;
            QByteArray back;
            ASSERT_TRUE(lv::zlibDecompress(fast, back, qint64(64) << 20)) << level << " " << size;
            EXPECT_TRUE(back == data) << level << " " << size;
            // The inflate into a known size gives what the plain one gives.
            QByteArray into(data.size(), '\0');
            ASSERT_TRUE(lv::zlibDecompressInto(fast, into.data(), into.size())) << level << " " << size;
            EXPECT_TRUE(into == back) << level << " " << size;
            EXPECT_FALSE(lv::zlibDecompressInto(fast, into.data(), into.size() - 1)) << level << " " << size;
        }
    }
    QByteArray back = "x";
    ASSERT_TRUE(lv::zlibDecompress(lv::zlibCompressFast(QByteArray(), 6), back));
    EXPECT_TRUE(back.isEmpty());
}

// Finding a stream's last block by its codes against inflating it: streams of
// libdeflate's and zlib's making (stored, fixed and dynamic blocks), then
// the same cut short, with bits flipped or a byte added. Both ways mark the
// same pieces to the same bytes and refuse the same ones.
TEST(ZlibTest, LastBlockFoundByItsCodesAsByInflating)
{
    std::mt19937 rng(43);
    int marked = 0;
    int refused = 0;
    auto compare = [&](const QByteArray& stream, const char* what) {
        QByteArray fast = stream;
        QByteArray plain = stream;
        const bool fastOk = lv::markDeflateNotLast(fast);
        const bool plainOk = lv::markDeflateNotLast(plain, true);
        EXPECT_EQ(fastOk, plainOk) << what << ", " << stream.size() << " bytes";
        EXPECT_TRUE(fast == plain) << what << ", " << stream.size() << " bytes";
        (plainOk ? marked : refused) += 1;
        return plainOk;
    };
    for (int round = 0; round < 150; ++round) {
        const qsizetype size = round % 10 == 0 ? qsizetype(rng() % 4) : qsizetype(rng() % 200000);
        QByteArray data = MixedBytes(rng, size, {false, 400, 4, 2000});
        QByteArray stream;
        if (round % 2 == 0) {
            libdeflate_compressor* c = libdeflate_alloc_compressor(1 + int(rng() % 12));
            ASSERT_NE(c, nullptr);
            stream.resize(qsizetype(libdeflate_deflate_compress_bound(c, size_t(size))));
            const size_t made = libdeflate_deflate_compress(c, data.constData(), size_t(size), stream.data(),
                                                            size_t(stream.size()));
            libdeflate_free_compressor(c);
            ASSERT_GT(made, 0u);
            stream.truncate(qsizetype(made));
        } else {
            const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
            z_stream zs {};
            ASSERT_EQ(deflateInit2(&zs, int(rng() % 10), Z_DEFLATED, -MAX_WBITS, 8, strategies[rng() % 5]), Z_OK);
            stream.resize(qsizetype(deflateBound(&zs, uLong(size))));
            zs.next_in = reinterpret_cast<Bytef*>(data.data());
            zs.avail_in = uInt(size);
            zs.next_out = reinterpret_cast<Bytef*>(stream.data());
            zs.avail_out = uInt(stream.size());
            ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
            stream.truncate(qsizetype(zs.total_out));
            deflateEnd(&zs);
        }
        ASSERT_TRUE(compare(stream, "whole"));
        // The marked piece goes on: a last empty block after it ends the stream.
        QByteArray piece = stream;
        ASSERT_TRUE(lv::markDeflateNotLast(piece));
        piece.append("\x03\x00", 2);
        QByteArray back(size + 1, '\0');
        z_stream zi {};
        ASSERT_EQ(inflateInit2(&zi, -MAX_WBITS), Z_OK);
        zi.next_in = reinterpret_cast<Bytef*>(piece.data());
        zi.avail_in = uInt(piece.size());
        zi.next_out = reinterpret_cast<Bytef*>(back.data());
        zi.avail_out = uInt(back.size());
        EXPECT_EQ(inflate(&zi, Z_FINISH), Z_STREAM_END);
        EXPECT_EQ(zi.avail_in, 0u);
        EXPECT_EQ(qsizetype(zi.total_out), size);
        inflateEnd(&zi);
        EXPECT_TRUE(back.left(size) == data);
        // Damaged copies.
        for (int k = 0; k < 12; ++k) {
            QByteArray bad = stream;
            switch (k % 3) {
            case 0:
                bad.truncate(qsizetype(rng() % uint32_t(std::max<qsizetype>(1, bad.size()))));
                break;
            case 1:
                for (int flips = 1 + int(rng() % 3); flips > 0 && !bad.isEmpty(); --flips) {
                    // Mostly near the start, where the block headers and codes lie.
                    const qsizetype span = rng() % 2 ? std::min<qsizetype>(bad.size(), 64) : bad.size();
                    const qsizetype at = qsizetype(rng() % uint32_t(span));
                    bad[at] = char(bad[at] ^ (1 << (rng() % 8)));
                }
                break;
            default:
                bad.append(char(rng()));
                break;
            }
            compare(bad, k % 3 == 0 ? "cut" : k % 3 == 1 ? "flipped" : "longer");
        }
    }
    // Both kinds of outcome were seen often.
    EXPECT_GT(marked, 300);
    EXPECT_GT(refused, 300);
}

TEST(ZlibTest, DecompressAtEndWritesNothingAndRewinds)
{
    QByteArray packed = lv::zlibCompress("abc");
    QBuffer in(&packed);
    in.open(QIODevice::ReadOnly);
    in.seek(packed.size());
    QByteArray back = "xyz";
    QBuffer out(&back);
    out.open(QIODevice::ReadWrite);
    out.seek(3);
    EXPECT_TRUE(lv::DecompressStream(in, out));
    EXPECT_EQ(back, "xyz");
    EXPECT_EQ(out.pos(), 0);
}

TEST(ZlibTest, CorruptOrCutStreamsFailAsValues)
{
    const QByteArray good = lv::zlibCompress(QByteArray(10000, 'q'));
    const QByteArray cases[] = {
        QByteArray("not zlib at all"),
        good.left(good.size() / 2),
        QByteArray(good).replace(5, 4, "\xff\xff\xff\xff"),
    };
    for (const QByteArray& bad : cases) {
        QByteArray copy = bad;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        QByteArray back;
        QBuffer out(&back);
        out.open(QIODevice::ReadWrite);
        QString error;
        EXPECT_FALSE(lv::DecompressStream(in, out, lv::kDefaultInflateLimit, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(out.pos(), 0);
        QByteArray into(10000, '\0');
        EXPECT_FALSE(lv::zlibDecompressInto(bad, into.data(), into.size()));
    }
}

TEST(ZlibTest, InflateIsBoundedButExactLimitPasses)
{
    const QByteArray bomb = lv::zlibCompress(QByteArray(4 * 1024 * 1024, '\0'));
    EXPECT_LT(bomb.size(), 10000);
    QByteArray out;
    QString error;
    EXPECT_FALSE(lv::zlibDecompress(bomb, out, 1024 * 1024, &error));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("exceeds")));
    EXPECT_TRUE(lv::zlibDecompress(bomb, out, 4 * 1024 * 1024));
    EXPECT_EQ(out.size(), 4 * 1024 * 1024);
    EXPECT_FALSE(lv::zlibDecompress(bomb, out, 4 * 1024 * 1024 - 1));
}

} // namespace
