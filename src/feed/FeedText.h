#pragma once
// Reading the feed's 8-bit text: the field cursor over one record, hexadecimal
// and decimal numbers, and Windows-1252 text for the model. Nothing here
// allocates except the conversion to QString, and nothing reads outside the
// view it was given.

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

// The feed's field separator "¦" (U+00A6) as one Windows-1252 byte.
inline constexpr char FeedFieldSeparator = '\xA6';

// Cuts fields off the front of a record the way the feed's field splitter does:
// a field that begins with a double quote runs to the next quote followed by the
// separator and loses its quotes; the last field runs to the end; a field asked
// for after the end is empty. The views point into the record text.
class TFeedFields {
public:
    TFeedFields() = default;
    explicit TFeedFields(QByteArrayView record) : m_rest(record) {}

    // Most fields are a few bytes without quotes: those are cut here by a
    // plain loop (a library search per field cost more than the field);
    // a quoted field goes the long way.
    QByteArrayView next()
    {
        const qsizetype size = m_rest.size();
        if (size == 0)
            return QByteArrayView();
        const char* data = m_rest.data();
        if (data[0] == '"')
            return nextQuoted();
        for (qsizetype pos = 0; pos < size; ++pos) {
            if (data[pos] == FeedFieldSeparator) {
                m_rest = QByteArrayView(data + pos + 1, size - pos - 1);
                return QByteArrayView(data, pos);
            }
        }
        m_rest = QByteArrayView(data + size, 0);
        return QByteArrayView(data, size);
    }
    // Skips n fields.
    void skip(int n)
    {
        for (int i = 0; i < n; ++i)
            next();
    }
    bool atEnd() const { return m_rest.isEmpty(); }
    QByteArrayView rest() const { return m_rest; }

private:
    QByteArrayView nextQuoted();

    QByteArrayView m_rest;
};

// Removes leading and trailing blanks and control characters (every byte up to
// the space).
QByteArrayView FeedTrim(QByteArrayView text);

namespace feedtext_detail {
// Every number field of every record is read through here: a table in place
// of three range tests per digit.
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
inline constexpr HexTable kHex;
} // namespace feedtext_detail

namespace feedtext_detail {
// Hexadecimal digits only, at least one, as many significant bits as U holds.
template <typename U>
inline std::optional<U> hexBits(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    constexpr U kRoomForDigit = U(~U(0)) >> 4;
    U v = 0;
    for (char c : text) {
        const int d = kHex.value[static_cast<unsigned char>(c)];
        if (d < 0 || v > kRoomForDigit)
            return std::nullopt;
        v = U(v << 4) | U(d);
    }
    return v;
}
} // namespace feedtext_detail

// "$" + text read as a 32-bit signed integer: hexadecimal digits only, at least
// one, at most 32 significant bits (eight F digits read as -1). Anything else is
// no number. Inline: a record reads several.
inline std::optional<int32_t> FeedHex32(QByteArrayView text)
{
    const auto v = feedtext_detail::hexBits<uint32_t>(text);
    return v ? std::optional<int32_t>(static_cast<int32_t>(*v)) : std::nullopt;
}
// The same into 64 bits (sixteen F digits read as -1).
inline std::optional<int64_t> FeedHex64(QByteArrayView text)
{
    const auto v = feedtext_detail::hexBits<uint64_t>(text);
    return v ? std::optional<int64_t>(static_cast<int64_t>(*v)) : std::nullopt;
}
// A decimal 32-bit integer with an optional sign.
std::optional<int32_t> FeedDec32(QByteArrayView text);

// Windows-1252 bytes to text.
QString FeedToQString(QByteArrayView text);
// Assigns the text only when it differs, so that an unchanged field costs no
// allocation.
void FeedAssign(QString& target, QByteArrayView text);
// True when the text equals the bytes read as Windows-1252. Inline for the
// ASCII texts the records mostly compare (line names, car numbers); a byte
// of the upper half leaves the decision to the code page.
bool FeedEqualsDecoded(const QString& text, QByteArrayView bytes);
inline bool FeedEquals(const QString& text, QByteArrayView bytes)
{
    if (text.size() != bytes.size())
        return false;
    const QChar* d = text.constData();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80)
            return FeedEqualsDecoded(text, bytes);
        if (d[i].unicode() != b)
            return false;
    }
    return true;
}
// Text to Windows-1252 bytes; characters outside the code page become "?".
QByteArray FeedFromQString(const QString& text);

inline bool FeedIs(QByteArrayView text, const char* literal) { return text == QByteArrayView(literal); }
