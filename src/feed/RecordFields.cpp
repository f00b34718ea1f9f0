/*
 * Cuts a feed record into field views in one pass, and reads single field texts as numbers, times
 * or case-blind matches. The views the splitter yields can go straight into the readers, which
 * answer with an empty optional rather than a default value when a text does not fit. Work is done
 * in fixed buffers, so the length checks ahead of each copy are what keep the writes inside them.
 */
#include "feed/RecordFields.h"

#include "feed/TimeGear.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <charconv>
#include <cstring>

// The views point into the caller's record or into m_scratch, so they hold only while both the
// record's bytes and this object live. An empty record gives a count of 0, not one empty field.
TRecordSplit::TRecordSplit(QByteArrayView record)
{
    const char* p = record.data();
    const char* const end = p + record.size();
    if (record.isEmpty())
        return;
    for (;;) {
        QByteArrayView field;
        if (p < end && *p == '"') {
            // Quoted: up to the closing quote; a doubled quote is one quote.
            const char* q = p + 1;
            bool doubled = false;
            while (q < end) {
                if (*q == '"') {
                    if (q + 1 < end && q[1] == '"') {
                        doubled = true;
                        q += 2;
                        continue;
                    }
                    break;
                }
                ++q;
            }
            field = QByteArrayView(p + 1, q - (p + 1));
            if (doubled) {
                // The field a""b (4 bytes) is stored as a"b (3 bytes) behind the texts unquoted
                // earlier. With no room left n stays 0 and the field comes out empty.
                const int room = int(m_scratch.size()) - m_scratchUsed;
                char* out = m_scratch.data() + m_scratchUsed;
                int n = 0;
                for (qsizetype i = 0; i < field.size() && n < room; ++i) {
                    out[n++] = field[i];
                    if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"')
                        ++i;
                }
                m_scratchUsed += n;
                field = QByteArrayView(out, n);
            }
            // A quote that is never closed leaves q at the end, so that field takes the rest of
            // the record, separators included.
            p = q < end ? q + 1 : end;
            const void* sep = p < end ? std::memchr(p, FeedFieldSeparator, size_t(end - p)) : nullptr;
            p = sep ? static_cast<const char*>(sep) : end;
        } else {
            const void* sep = p < end ? std::memchr(p, FeedFieldSeparator, size_t(end - p)) : nullptr;
            const char* stop = sep ? static_cast<const char*>(sep) : end;
            field = QByteArrayView(p, stop - p);
            p = stop;
        }
        if (m_count < Capacity)
            m_fields[size_t(m_count)] = field;
        ++m_count;
        if (p >= end)
            break;
        ++p; // the separator; a record ending in one has an empty last field
        if (p == end) {
            if (m_count < Capacity)
                m_fields[size_t(m_count)] = QByteArrayView();
            ++m_count;
            break;
        }
    }
}

std::optional<double> FeedDouble(QByteArrayView text)
{
    text = FeedTrim(text);
    if (text.isEmpty() || text.size() > 64)
        return std::nullopt;
    char buf[65];
    qsizetype n = 0;
    qsizetype i = 0;
    // from_chars accepts a leading minus but no plus, so the plus is skipped and only the minus is
    // copied.
    if (text[0] == '+' || text[0] == '-') {
        if (text[0] == '-')
            buf[n++] = '-';
        ++i;
    }
    // Only digits and a decimal point may begin the number: no "inf", no "nan".
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == ','))
        return std::nullopt;
    // With a comma as separator both "1,5" and "1.5" give 1.5; with a point, "1,5" stops at the
    // comma and is refused below. A separator outside ASCII cannot match a single byte, so the
    // point stands in.
    const char separator = char(DecimalSeparator().unicode() < 128 ? DecimalSeparator().unicode() : '.');
    for (; i < text.size(); ++i) {
        char c = text[i];
        buf[n++] = c == separator ? '.' : c;
    }
    double value = 0;
    const auto r = std::from_chars(buf, buf + n, value, std::chars_format::general);
    // The whole text must be used up: "12x" stops at the x and is no number, and a value out of
    // range is refused too.
    if (r.ec != std::errc() || r.ptr != buf + n)
        return std::nullopt;
    return value;
}

std::optional<int32_t> FeedInt(QByteArrayView text)
{
    text = FeedTrim(text);
    if (!text.isEmpty() && text[0] == '+') {
        text = text.sliced(1);
        // Without this "+-5" would go on as "-5".
        if (!text.isEmpty() && text[0] == '-')
            return std::nullopt;
    }
    return FeedDec32(text);
}

std::optional<double> FeedTimeText(QByteArrayView text)
{
    if (text.size() > 64)
        return std::nullopt;
    char16_t wide[64];
    // Going through unsigned char keeps bytes above 127 at 128 to 255 instead of sign-extending
    // them.
    for (qsizetype i = 0; i < text.size(); ++i)
        wide[i] = char16_t(static_cast<unsigned char>(text[i]));
    bool ok = false;
    const double seconds = ParseTimeText(QStringView(wide, text.size()), &ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

bool FeedNumbersAreDecimal(const TTimeGear& gear)
{
    return CompareProtocolVersions(gear.ProtocolVersion, u"1.5.3") >= 0;
}

std::optional<int32_t> FeedVersionNumber(const TTimeGear& gear, QByteArrayView text)
{
    return TTimeGear::HexField(text, !FeedNumbersAreDecimal(gear));
}

bool FeedContainsNoCase(QByteArrayView text, QByteArrayView upperLiteral)
{
    const qsizetype m = upperLiteral.size();
    if (m == 0)
        return true;
    // Only text is folded to upper case, so a lower-case letter in the literal would never match.
    for (qsizetype i = 0; i + m <= text.size(); ++i) {
        qsizetype k = 0;
        while (k < m) {
            char c = text[i + k];
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            if (c != upperLiteral[k])
                break;
            ++k;
        }
        if (k == m)
            return true;
    }
    return false;
}
