#pragma once

// Equality of short texts without a library call. The order builders and the
// car lookup compare a status or a car number of every car for each record,
// and those texts are a few characters long: an inline loop over the UTF-16
// units is cheaper than the general comparison, with the same result as
// QString's operator==.

#include <QLatin1StringView>
#include <QString>

namespace lv {

inline bool sameText(const QString& text, QLatin1StringView literal)
{
    const qsizetype n = literal.size();
    if (text.size() != n)
        return false;
    const QChar* t = text.constData();
    const char* l = literal.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (t[i].unicode() != char16_t(static_cast<unsigned char>(l[i])))
            return false;
    }
    return true;
}

inline bool sameText(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    if (b.size() != n)
        return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    if (x == y)
        return true;
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return false;
    }
    return true;
}

// Whether the text holds the character, as QString::contains(QChar) with
// case: the section types tested per record are a letter or two long.
inline bool hasChar(const QString& text, char16_t c)
{
    const QChar* t = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (t[i].unicode() == c)
            return true;
    }
    return false;
}

// Whether the text begins with one of the letters: a flag or status tested per record.
inline bool beginsWithOneOf(const QString& text, const char* letters)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text.front().unicode();
    for (const char* c = letters; *c; ++c) {
        if (first == char16_t(static_cast<unsigned char>(*c)))
            return true;
    }
    return false;
}

} // namespace lv
