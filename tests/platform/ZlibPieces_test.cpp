#include "platform/Zlib.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr qsizetype kPiece = qsizetype(4) << 20;

// Text-like runs, repeats and noise; the noise deflates to stored blocks, so
// bytes planted in it lie in the packed stream as they are.
QByteArray MixedData(std::mt19937& rng, qsizetype size)
{
    QByteArray data;
    while (data.size() < size) {
        switch (rng() % 4) {
        case 0:
            data += "car " + QByteArray::number(int(rng() % 60)) + " lap " + QByteArray::number(int(rng() % 900)) + ';';
            break;
        case 1:
            data += QByteArray(int(rng() % 5000), char(rng()));
            break;
        case 2:
            // What ends each piece of the packed stream, inside the data.
            for (int n = int(rng() % 64); n > 0; --n)
                data += QByteArray("\0\0\xff\xff", 4);
            break;
        default:
            for (int n = int(rng() % 70000); n > 0; --n) {
                data += char(rng());
                if (rng() % 20000 == 0)
                    data += QByteArray("\0\0\xff\xff", 4);
            }
            break;
        }
    }
    data.truncate(size);
    return data;
}

struct Inflated {
    bool ok = false;
    QByteArray out;
    QString error;
};

Inflated Plain(const QByteArray& packed, qint64 limit)
{
    Inflated r;
    r.ok = lv::zlibDecompress(packed, r.out, limit, &r.error);
    return r;
}

Inflated Pieces(const QByteArray& packed, qint64 limit, int threads)
{
    Inflated r;
    r.out = "left over";
    r.ok = lv::zlibDecompressPieces(packed, r.out, limit, &r.error, threads);
    return r;
}

void ExpectSame(const Inflated& fast, const Inflated& plain)
{
    EXPECT_EQ(fast.ok, plain.ok);
    EXPECT_TRUE(fast.out == plain.out) << fast.out.size() << " " << plain.out.size();
    EXPECT_EQ(fast.error, plain.error);
}

// The snapshot's own stream, streams of other making, and every one of them
// damaged at random places: the inflate by pieces gives what the plain one
// gives, data, errors and all, whatever the limit.
TEST(ZlibPieces, GiveThePlainInflateResultForAnyStream)
{
    std::mt19937 rng(77);
    const qsizetype sizes[] = {0, 1, 5000, kPiece, kPiece + 1, 2 * kPiece + 12345};
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray data = MixedData(rng, size);
        const QByteArray streams[] = {lv::CompressSnapshot(data), lv::zlibCompress(data, 6),
                                      lv::zlibCompressParallel(data, 6, 2)};
        for (const QByteArray& packed : streams) {
            const bool own = &packed == &streams[0];
            const Inflated plain = Plain(packed, lv::kDefaultInflateLimit);
            ASSERT_TRUE(plain.ok);
            ASSERT_TRUE(plain.out == data);
            ExpectSame(Pieces(packed, lv::kDefaultInflateLimit, 1 + int(rng() % 4)), plain);
            // The program's stream bounded just below, at and above the data's size.
            for (const qint64 limit : {qint64(size) - 1, qint64(size), qint64(size) + kPiece}) {
                if (limit < 0 || !own)
                    continue;
                SCOPED_TRACE(limit);
                ExpectSame(Pieces(packed, limit, 2), Plain(packed, limit));
            }
            if (packed.size() < 8)
                continue;
            for (int round = 0; round < (own ? 6 : 2); ++round) {
                QByteArray bad = packed;
                const qsizetype at = qsizetype(rng() % quint32(bad.size()));
                if (round % 3 == 2)
                    bad.truncate(at);
                else
                    bad[at] = char(bad[at] ^ char(1 + rng() % 255));
                SCOPED_TRACE(at);
                ExpectSame(Pieces(bad, lv::kDefaultInflateLimit, 2), Plain(bad, lv::kDefaultInflateLimit));
            }
        }
    }
}

// The snapshot's stream of many pieces is inflated on threads, piece by
// piece; one whose packed bytes hold a false piece end (planted in a
// piece's stored data) still inflates to the data.
TEST(ZlibPieces, PiecesOfTheSnapshotStreamInflateOnThreads)
{
    std::mt19937 rng(5);
    const QByteArray text = QByteArray("lap 17 section S3 time 31.250;").repeated(int(9 * kPiece / 30));
    const QByteArray mixed = MixedData(rng, 3 * kPiece + 777);
    for (const QByteArray& data : {text, mixed}) {
        const QByteArray packed = lv::CompressSnapshot(data);
        const qsizetype ends = packed.count(QByteArrayView("\0\0\xff\xff", 4));
        const qsizetype pieces = (data.size() + kPiece - 1) / kPiece;
        for (const int threads : {1, 3, 0}) {
            const int64_t before = lv::StreamsInflatedInPieces();
            QByteArray out;
            ASSERT_TRUE(lv::zlibDecompressPieces(packed, out, lv::kDefaultInflateLimit, nullptr, threads));
            EXPECT_TRUE(out == data) << threads;
            // Only a stream whose every candidate end is a piece's goes by pieces.
            EXPECT_EQ(lv::StreamsInflatedInPieces() - before, ends == pieces - 1 ? 1 : 0) << threads;
        }
        if (&data == &mixed)
            EXPECT_GT(ends, pieces - 1);
    }
}

} // namespace
