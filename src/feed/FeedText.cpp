#include "feed/FeedText.h"

#include "util/TextUtils.h"

#include <limits>

namespace {

// Every field of every record is read through here: a table in place of
// three range tests per digit.
struct HexTable {
    int8_t value[256];
    constexpr HexTable() : value{}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = c >= '0' && c <= '9' ? int8_t(c - '0')
                : c >= 'a' && c <= 'f'      ? int8_t(c - 'a' + 10)
                : c >= 'A' && c <= 'F'      ? int8_t(c - 'A' + 10)
                                            : int8_t(-1);
    }
};

constexpr HexTable kHex;

inline int HexDigit(char c)
{
    return kHex.value[static_cast<unsigned char>(c)];
}

} // namespace

QByteArrayView TFeedFields::nextQuoted()
{
    return NextCsvFieldAnsi(kFeedFieldSeparator, m_rest);
}

QByteArrayView FeedTrim(QByteArrayView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return text.sliced(b, e - b);
}

std::optional<int32_t> FeedHex32(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0 || v > 0x0FFFFFFFu)
            return std::nullopt;
        v = (v << 4) | uint32_t(d);
    }
    return static_cast<int32_t>(v);
}

std::optional<int64_t> FeedHex64(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0 || v > 0x0FFFFFFFFFFFFFFFull)
            return std::nullopt;
        v = (v << 4) | uint64_t(d);
    }
    return static_cast<int64_t>(v);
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

bool FeedEquals(const QString& text, QByteArrayView bytes)
{
    if (text.size() != bytes.size())
        return false;
    const QChar* d = text.constData();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80)
            return text == AnsiToString(bytes); // rare: let the code page decide
        if (d[i].unicode() != b)
            return false;
    }
    return true;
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
