/*
 * Cuts a URL at its last delimiter and decodes or encodes the pieces. Both extract functions cut
 * before they decode, so an encoded delimiter such as "%2F" does not count as a place to cut.
 */
#include "platform/Url.h"

#include <QUrl>

namespace lv {

namespace {

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

qsizetype lastDelimiter(const QString& url, const QString& delimiters)
{
    for (qsizetype i = url.size() - 1; i >= 0; --i) {
        if (delimiters.contains(url.at(i)))
            return i;
    }
    // The callers add 1, so -1 becomes 0: without a delimiter the path is empty and the file name
    // is the whole text.
    return -1;
}

} // namespace

QString UrlDecode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Both digits must exist: in "%41" 0 + 2 < 3 holds, and 4 * 16 + 1 = 65 gives "A", while
        // "%4" is copied unchanged.
        if (c == u'%' && i + 2 < text.size()) {
            const int hi = hexValue(text.at(i + 1));
            const int lo = hexValue(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out.append(QChar(static_cast<ushort>(hi * 16 + lo)));
                i += 2;
                continue;
            }
        }
        out.append(c == u'+' ? QChar(u' ') : c);
    }
    return out;
}

QString ExtractUrlPath(const QString& url, const QString& delimiters)
{
    return UrlDecode(url.left(lastDelimiter(url, delimiters) + 1));
}

QString ExtractUrlFileName(const QString& url, const QString& delimiters)
{
    return UrlDecode(url.mid(lastDelimiter(url, delimiters) + 1));
}

QString UrlEncodeQueryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace lv
