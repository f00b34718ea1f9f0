#include "platform/Zlib.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

TEST(ZlibTest, CompressStreamWritesOneLevel9ZlibStreamOfWholeSourceAtTargetPosition)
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
    EXPECT_EQ(static_cast<unsigned char>(packed.at(5)), 0xDA); // best compression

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
