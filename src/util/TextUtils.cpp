/*
 * Cuts delimited records into fields, converts between Windows-1252 bytes and QString, divides
 * full names, and cleans or pads text. The functions keep no state between calls: a record is read
 * by calling a cutter again with the same rest, which each call moves past the field it returned.
 * cutField holds the general cutting rule, while a one-byte delimiter on bytes takes a shorter
 * route through memchr. Both name functions split the text into words and take the boundary from
 * familyNameStart, so given and family parts do not overlap. ReadableText and CleanFileName judge
 * characters through the same ReadableAt.
 */
#include "util/TextUtils.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <cstring>

namespace {

// The one generic cutter for both text kinds (QStringView/char16_t and
// QByteArrayView/char).
template <typename View, typename Char>
View cutField(View delimiter, View& rest)
{
    if (rest.isEmpty())
        return View();
    // The opening quote leaves rest before the search, so positions below count from the first
    // character of the content. With "|" as delimiter, "a|b"|c becomes a|b"|c, the closing quote
    // is found at 3, the field is a|b and rest is c.
    const bool quoted = rest.front() == Char('"');
    if (quoted)
        rest = rest.sliced(1);

    qsizetype pos = -1;
    qsizetype delimiterLength = delimiter.size();
    if (quoted) {
        // The delimiter of a quoted field is the quote followed by the delimiter.
        delimiterLength = delimiter.size() + 1;
        qsizetype from = 0;
        while ((from = rest.indexOf(Char('"'), from)) >= 0) {
            if (rest.sliced(from + 1).startsWith(delimiter)) {
                pos = from;
                break;
            }
            // A quote without the delimiter behind it is content, and the search goes on one
            // character later.
            ++from;
        }
    } else if (!delimiter.isEmpty()) {
        pos = rest.indexOf(delimiter);
    }

    View field;
    if (pos >= 0) {
        field = rest.first(pos);
        rest = rest.sliced(pos + delimiterLength);
    } else {
        field = rest;
        // A closing quote is dropped when the effective delimiter is a quote
        // followed by at least one more character.
        const bool quoteDelimiter =
            quoted ? !delimiter.isEmpty() : (delimiter.size() >= 2 && delimiter.front() == Char('"'));
        if (quoteDelimiter && field.endsWith(Char('"')))
            field.chop(1);
        // Leaves an empty view at the end of the buffer; its size of 0 tells the QString form that
        // everything was consumed.
        rest = rest.sliced(rest.size());
    }
    return field;
}

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls of
// the same number, as the system converter does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The reverse of the table lookup in AnsiToString: U+20AC is entry 0 and gives byte 0x80. Values
// 0x80 to 0x9F pass only when the table holds them, as it does 0x81; U+0080 is not in it and
// becomes "?".
char toAnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

bool isNameSeparator(QChar c)
{
    return c.unicode() <= 32;
}

using Words = QVarLengthArray<QStringView, 8>;

// The words are views into name and are valid only while its buffer lives. A quote opens a group
// only at the start of a word; an unclosed one takes the rest of the name, and an empty pair of
// quotes adds no word.
Words splitName(QStringView name)
{
    Words words;
    qsizetype i = 0;
    const qsizetype n = name.size();
    while (i < n) {
        while (i < n && isNameSeparator(name[i]))
            ++i;
        if (i >= n)
            break;
        if (name[i] == u'"') {
            // A quoted group is one word without its quotes.
            const qsizetype close = name.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close;
            const QStringView word = name.sliced(i + 1, end - i - 1);
            if (!word.isEmpty())
                words.append(word);
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !isNameSeparator(name[i]))
                ++i;
            words.append(name.sliced(start, i - start));
        }
    }
    return words;
}

// Compares the whole word, so "Jr" matches but "Jr." with its dot does not.
bool isNameSuffix(QStringView word)
{
    static constexpr char16_t const* kSuffixes[] = {
        u"JR", u"SR", u"III", u"IV", u"V", u"VI", u"VII", u"IIX", u"IX", u"X", u"XI", u"XII", u"(R)", u"(P)",
    };
    for (const char16_t* suffix : kSuffixes) {
        if (word.compare(QStringView(suffix), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isNameParticle(QStringView word)
{
    return word.compare(u"DE", Qt::CaseInsensitive) == 0 || word.compare(u"VON", Qt::CaseInsensitive) == 0
           || word.compare(u"VAN", Qt::CaseInsensitive) == 0;
}

// Words first..last (1-based, inclusive) joined by single blanks.
QString joinWords(const Words& words, qsizetype first, qsizetype last)
{
    QString out;
    for (qsizetype i = first; i <= last; ++i) {
        if (i > first)
            out.append(u' ');
        out.append(words[i - 1]);
    }
    return out;
}

// Where the family name begins (1-based) for a name of three words or more.
qsizetype familyNameStart(const Words& words)
{
    const qsizetype n = words.size();
    // Three words are a precondition: words[n - 2] then exists and the result is at least 2, which
    // leaves a given name. "A B C" gives 3, "A van B" gives 2 and "A B Jr" gives 2.
    if (!isNameSuffix(words[n - 1]))
        return isNameParticle(words[n - 2]) ? n - 1 : n;
    // With a suffix the particle stands one word further left. The fourth word is required so that
    // a given name remains: "A van B Jr" gives 2, and the family name is "van B Jr".
    if (n >= 4 && isNameParticle(words[n - 3]))
        return n - 2;
    return n - 1;
}

// Works on single UTF-16 units and keeps the length. r is read only when replace returns true, so
// a callback may leave it unset otherwise.
QString replaceChars(QStringView text, bool (*replace)(char16_t, char16_t&))
{
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        char16_t r;
        if (replace(c, r))
            c = r;
        dst[i] = QChar(c);
    }
    return out;
}

QString repeatFill(const QString& fill, qsizetype times)
{
    if (times <= 0 || fill.isEmpty())
        return QString();
    return fill.repeated(times);
}

// A character a reader can see or a blank: not a control (C0, DEL, C1), a
// format or unassigned character, a private-use one, a lone surrogate or the
// replacement character that stands for bytes no code page maps.
bool IsReadable(char32_t c)
{
    return c != 0xFFFD && QChar::isPrint(c);
}

// The length of the character at i (1, or 2 for a surrogate pair) and whether it is readable.
qsizetype ReadableAt(QStringView text, qsizetype i, bool& readable)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        readable = IsReadable(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
        return 2;
    }
    readable = IsReadable(c);
    return 1;
}

} // namespace

QString ReadableText(const QString& text)
{
    QString out;
    qsizetype kept = 0; // the readable prefix not yet copied
    for (qsizetype i = 0; i < text.size();) {
        bool readable = false;
        const qsizetype n = ReadableAt(text, i, readable);
        if (!readable) {
            // Reserving makes out non-null, which marks that something was dropped even when the
            // very first character goes and nothing has been copied yet. Text with nothing to drop
            // never allocates and is returned as it came.
            if (out.isNull())
                out.reserve(text.size());
            out.append(QStringView(text).sliced(kept, i - kept));
            kept = i + n;
        }
        i += n;
    }
    if (out.isNull())
        return text;
    out.append(QStringView(text).sliced(kept));
    return out;
}

QStringView NextCsvField(QStringView delimiter, QStringView& rest)
{
    return cutField<QStringView, QChar>(delimiter, rest);
}

QString NextCsvField(QStringView delimiter, QString& rest)
{
    QStringView view(rest);
    // The field must be copied before remove, because the view points into the buffer that remove
    // changes. For "a",b the view shrinks from 5 characters to 1, so 4 are removed, both quotes
    // and the delimiter included.
    const QString field = cutField<QStringView, QChar>(delimiter, view).toString();
    rest.remove(0, rest.size() - view.size());
    return field;
}

QByteArrayView NextCsvFieldAnsi(char delimiter, QByteArrayView& rest)
{
    const qsizetype size = rest.size();
    // An empty view may carry a null pointer, which memchr must not be given.
    if (size == 0)
        return QByteArrayView();
    const char* data = rest.data();
    if (data[0] != '"') {
        const void* hit = std::memchr(data, delimiter, size_t(size));
        if (hit) {
            const qsizetype pos = static_cast<const char*>(hit) - data;
            rest = QByteArrayView(data + pos + 1, size - pos - 1);
            return QByteArrayView(data, pos);
        }
        rest = QByteArrayView(data + size, 0);
        return QByteArrayView(data, size);
    }
    // Quoted: ends at a quote directly followed by the delimiter.
    const char* body = data + 1;
    const qsizetype bodySize = size - 1;
    const char* p = body;
    const char* end = body + bodySize;
    while (p < end) {
        const void* hit = std::memchr(p, '"', size_t(end - p));
        if (!hit)
            break;
        const char* q = static_cast<const char*>(hit);
        // The bound is tested first, so a quote in the last byte causes no read past the buffer;
        // that quote is dropped as the closing one after the loop.
        if (q + 1 < end && q[1] == delimiter) {
            rest = QByteArrayView(q + 2, end - q - 2);
            return QByteArrayView(body, q - body);
        }
        p = q + 1;
    }
    rest = QByteArrayView(end, 0);
    qsizetype fieldSize = bodySize;
    if (fieldSize > 0 && body[fieldSize - 1] == '"')
        --fieldSize;
    return QByteArrayView(body, fieldSize);
}

QByteArrayView NextCsvFieldAnsi(QByteArrayView delimiter, QByteArrayView& rest)
{
    if (delimiter.size() == 1)
        return NextCsvFieldAnsi(delimiter.front(), rest);
    return cutField<QByteArrayView, char>(delimiter, rest);
}

QString AnsiToString(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    QString out(n, Qt::Uninitialized);
    QChar* dst = out.data();
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
    // the table range.
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = src[i];
        dst[i] = QChar((b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

QString Utf8OrAnsiToString(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    // Assigning to a QString runs the conversion, and hasError can report on these bytes only
    // afterwards, so the order of the two lines matters.
    QString text = utf8(bytes);
    return utf8.hasError() ? AnsiToString(bytes) : text;
}

QByteArray StringToAnsi(QStringView text)
{
    // Each UTF-16 unit gives at most one byte, so the text's length is enough room; surrogate
    // pairs need less, and the surplus is cut off at the end.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    qsizetype w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // One character outside the basic plane is one "?".
            ++i;
            dst[w++] = '?';
            continue;
        }
        dst[w++] = toAnsiByte(c);
    }
    out.truncate(w);
    return out;
}

QString ExtractFirstName(QStringView fullName)
{
    const Words words = splitName(fullName);
    const qsizetype n = words.size();
    if (n <= 1)
        return QStringLiteral(" ");
    if (n == 2)
        return words[0].toString();
    return joinWords(words, 1, familyNameStart(words) - 1);
}

QString ExtractLastName(QStringView fullName)
{
    const Words words = splitName(fullName);
    const qsizetype n = words.size();
    // Returned as given, with its blanks and quotes, whereas longer names are put together from
    // the split words.
    if (n <= 1)
        return fullName.toString();
    if (n == 2)
        return words[1].toString();
    return joinWords(words, familyNameStart(words), n);
}

QString SanitizeFileName(QStringView text)
{
    return replaceChars(text, [](char16_t c, char16_t& r) {
        switch (c) {
        case u'/':
            r = u'_';
            return true;
        case u'\\':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
        case u' ':
            r = u'-';
            return true;
        default:
            return false;
        }
    });
}

QStringView TrimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    // Stopping at begin gives an empty view, not a negative length, for a text of blanks only.
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QString CleanFileName(QStringView text)
{
    const QStringView t = TrimBlanks(text);
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size();) {
        bool readable = false;
        const qsizetype n = ReadableAt(t, i, readable);
        const char16_t c = t[i].unicode();
        if (!readable || (n == 1 && QStringView(u"\"*/:<>?\\|").contains(QChar(c))))
            out.append(QLatin1Char('_'));
        else
            out.append(t.sliced(i, n));
        i += n;
    }
    return out;
}

QString PadLeft(const QString& text, int width, const QString& fill)
{
    if (width <= 0)
        return QString();
    // "7" at width 3 with "0" becomes "007". A text longer than width gets no fill and loses its
    // end.
    return (repeatFill(fill, width - text.size()) + text).left(width);
}

QString PadRight(const QString& text, int width, const QString& fill)
{
    if (width <= 0)
        return QString();
    // The fill is repeated once per missing character whatever its own length, so the cut is
    // needed: "7" at width 3 with "ab" is first "7abab", then "7ab".
    return (text + repeatFill(fill, width - text.size())).left(width);
}
