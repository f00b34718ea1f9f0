/*
 * Trims, parses and converts the feed's 8-bit text, taking over from the header's inline readers
 * for quoted fields and for comparisons that need the code page.
 */
#include "feed/FeedText.h"

#include "util/TextUtils.h"

#include <limits>

QByteArrayView TFeedFields::nextQuoted()
{
    return NextCsvFieldAnsi(kFeedFieldSeparator, m_rest);
}

QByteArrayView FeedTrim(QByteArrayView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Compared as unsigned, so bytes from 0x80 up are not taken for control characters where char
    // is signed.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.sliced(b, e - b);
}

std::optional<int32_t> FeedDec32(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
        // One above the int32_t maximum passes until the sign is applied: -2147483648 is accepted,
        // 2147483648 fails below. Stopping here also keeps a long run of digits from overflowing
        // v.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

QString FeedToQString(QByteArrayView text)
{
    return AnsiToString(text);
}

bool FeedEqualsDecoded(const QString& text, QByteArrayView bytes)
{
    return text == AnsiToString(bytes); // rare: let the code page decide
}

void FeedAssign(QString& target, QByteArrayView text)
{
    if (!FeedEquals(target, text))
        target = AnsiToString(text);
}

QByteArray FeedFromQString(const QString& text)
{
    return StringToAnsi(text);
}
