#pragma once

#include "util/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringView>


class QIODevice;

namespace lv {

struct JsonScratch;

// Why a parse that does not raise failed: the text EJsonError would carry
// ("Error at 3, 7: ..."), and for a syntax error where it was found.
struct TJsonParseError {
    QString Message;
    qsizetype Position = -1; // 0-based in the UTF-16 text; -1 when the text was not read
    qsizetype Row = 0;       // from 1, a tab stop every 8 columns
    qsizetype Column = 0;
};

// Reads JSON text into a value tree. Every failure raises EJsonError whose
// text names the row and column ("Error at 3, 7: ...") or, by the Try calls,
// is returned; after a failure no value of that parse is left alive and the
// parser can be used again.
// One parser may parse any number of texts in turn and reuses its buffers.
class TJsonCustomParser {
public:
    TJsonCustomParser();
    virtual ~TJsonCustomParser();
    TJsonCustomParser(const TJsonCustomParser&) = delete;
    TJsonCustomParser& operator=(const TJsonCustomParser&) = delete;

    // Nesting deeper than this is refused rather than risking the stack.
    static constexpr int MaxDepth = 512;

    // The root value of a UTF-16 JSON text; the caller owns it.
    virtual JsonPtr Parse(QStringView Text) = 0;

    // UTF-8 bytes: a leading byte-order mark is skipped, malformed sequences
    // read as U+FFFD.
    JsonPtr ParseUtf8(QByteArrayView Utf8);
    JsonPtr ParseUtf8(QIODevice* stream);
    JsonPtr ParseUtf8File(const QString& FileName);
    // Bytes in the system's 8-bit encoding.
    JsonPtr ParseAnsi(QByteArrayView Ansi);
    JsonPtr ParseAnsi(QIODevice* stream);
    JsonPtr ParseAnsiFile(const QString& FileName);

    // The same parses without raising: null with `Error` set (when given) on
    // a failure, for callers to whom malformed text is routine (a bridge line
    // each); the message and position are those the raising calls give.
    JsonPtr TryParse(QStringView Text, TJsonParseError* Error = nullptr);
    JsonPtr TryParseUtf8(QByteArrayView Utf8, TJsonParseError* Error = nullptr);

protected:
    JsonPtr DoParse(QStringView text);

private:
    // Each returns null (or false) after Fail() on a syntax error.
    JsonPtr DoTryParse(QStringView text, TJsonParseError& error);
    TJson* ParseValue(int depth);
    TJson* ParseLiteral();
    TJson* ReadNumber();
    bool ReadString(QString& out);
    TJson* ParseArray(int depth);
    TJson* ParseObject(int depth);
    bool Expect(char16_t c);
    void SkipWhitespace();
    // Records the failure in FError; returns null for the caller to pass on.
    TJson* Fail(qsizetype position, QStringView message);
    void ReleaseScratch();

    bool AtEnd() const { return FPosition >= FLength; }
    char16_t Current() const { return FText[FPosition]; }
    bool ReadMemberName(QString& out);
    // ReadString, taking a string of at most maxLength characters without
    // escapes from one of the thread's cache slots (NameSlots of them).
    bool ReadCachedString(QString* slots, qsizetype maxLength, QString& out);

    const char16_t* FText = nullptr;
    qsizetype FLength = 0;
    qsizetype FPosition = 0;   // 0-based here; messages count from 1
    qsizetype FLastPosition = -1;
    qsizetype FLastRow = 1;
    qsizetype FLastColumn = 1;
    // Buffers of the parse in progress: the string builder and the values and
    // members of the containers being read (each container takes its own
    // slice once complete, so it is allocated once at its exact size). They
    // belong to the thread, so that a parser made for one record costs no
    // allocations of its own.
    JsonScratch* FScratch = nullptr;
    TJsonParseError* FError = nullptr; // of the parse in progress
};

class TJsonParser : public TJsonCustomParser {
public:
    using TJsonCustomParser::TJsonCustomParser;
    JsonPtr Parse(QStringView Text) override;
};

} // namespace lv
