#pragma once
// Quote-aware field cutting, Windows-1252 text, person names, file names and
// padding.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>

// The feed's field separator "¦" as its Windows-1252 byte. Pass this, not a
// "¦" string literal: the source files are UTF-8, where "¦" is two bytes.
inline constexpr char kFeedFieldSeparator = '\xA6';

// Cuts the next field off the front of rest and returns it; rest keeps what
// follows the delimiter. A rest beginning with a double quote is a quoted field:
// the quote is dropped and the field ends only at a quote directly followed by
// the delimiter (so it may hold the delimiter). Without a delimiter the whole
// rest is the field (less a closing quote when quoted) and rest becomes empty;
// an empty rest gives an empty field. An empty delimiter is never found.
//
// The view forms allocate nothing: the field points into the caller's buffer,
// which must outlive it. Convert to QString only when the text is kept.
QStringView NextCsvField(QStringView delimiter, QStringView& rest);
QString NextCsvField(QStringView delimiter, QString& rest);

// ASCII delimiter literals: NextCsvField("|", text).
template <std::size_t N>
QStringView NextCsvField(const char (&delimiter)[N], QStringView& rest)
{
    char16_t wide[N];
    for (std::size_t i = 0; i < N; ++i)
        wide[i] = char16_t(static_cast<unsigned char>(delimiter[i]));
    return NextCsvField(QStringView(wide, qsizetype(N - 1)), rest);
}
template <std::size_t N>
QString NextCsvField(const char (&delimiter)[N], QString& rest)
{
    char16_t wide[N];
    for (std::size_t i = 0; i < N; ++i)
        wide[i] = char16_t(static_cast<unsigned char>(delimiter[i]));
    return NextCsvField(QStringView(wide, qsizetype(N - 1)), rest);
}

// The same on 8-bit Windows-1252 bytes (feed records). The one-byte form is the
// hot path of the feed decoder: NextCsvFieldAnsi(kFeedFieldSeparator, rest).
QByteArrayView NextCsvFieldAnsi(char delimiter, QByteArrayView& rest);
QByteArrayView NextCsvFieldAnsi(QByteArrayView delimiter, QByteArrayView& rest);

// Windows-1252 bytes to text and back; characters without a Windows-1252 byte
// become "?".
QString AnsiToString(QByteArrayView bytes);
QByteArray StringToAnsi(QStringView text);
// A text file's bytes: UTF-8 when they are valid UTF-8 (a byte-order mark is
// dropped), else Windows-1252, as files written by older installations are.
QString Utf8OrAnsiToString(QByteArrayView bytes);

// Given-name and family-name parts of a driver's full name, with the suffix
// ("JR", "SR", "III", …, "(R)", "(P)") and particle ("DE", "VON", "VAN") rules.
// A one-word name has " " as its given name and itself as family name.
QString ExtractFirstName(QStringView fullName);
QString ExtractLastName(QStringView fullName);

// "/" becomes "_"; "\", ":", "*", "?", the double quote, "<", ">", "|" and the
// blank become "-".
QString SanitizeFileName(QStringView text);
// Blanks and control characters (all below 33) removed at both ends.
QStringView TrimBlanks(QStringView text);

// Trimmed; the double quote, "*", "/", ":", "<", ">", "?", "\", "|" and every
// character ReadableText drops become "_" (one for a surrogate pair).
QString CleanFileName(QStringView text);
// The text without what a reader cannot see: control characters (below 32,
// DEL and 128 to 159), format and unassigned characters, private-use ones,
// lone surrogates and the replacement character. Text taken from a feed is
// shown through it, since a file that is no feed log can fill it with any byte.
QString ReadableText(const QString& text);

// The fill repeated (width − length of text) times before (PadLeft) or after
// (PadRight) the text, the whole cut to its first width characters.
QString PadLeft(const QString& text, int width, const QString& fill);
QString PadRight(const QString& text, int width, const QString& fill);
