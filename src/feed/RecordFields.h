#pragma once
// Field helpers of the per-car and session records: the all-at-once splitter of
// the telemetry record, decimal numbers and time texts read straight from the
// record's bytes, and the protocol-dependent numbers. None of them allocates:
// the telemetry record arrives ten to twenty times a second per car.

#include "feed/FeedText.h"

#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

class TTimeGear;

// Splits a record at every separator in one pass. A field that begins with a
// double quote runs to its closing quote (a doubled quote inside stands for
// one); what follows the closing quote up to the separator is dropped. Only the
// first Capacity fields are kept; Count() counts them all. Field 1 is the tag.
// Unquoting needs room of its own: beyond 512 bytes of such texts in one record
// the rest of them is cut.
class TRecordSplit {
public:
    static constexpr int Capacity = 64;

    explicit TRecordSplit(QByteArrayView record);

    int Count() const { return m_count; }
    // Field n (from 1); empty when absent.
    QByteArrayView operator[](int n) const
    {
        return n >= 1 && n <= m_count && n <= Capacity ? m_fields[size_t(n - 1)] : QByteArrayView();
    }

private:
    std::array<QByteArrayView, Capacity> m_fields {};
    // Unquoted texts of fields that held doubled quotes point in here.
    std::array<char, 512> m_scratch {};
    int m_scratchUsed = 0;
    int m_count = 0;
};

// A decimal number the way the program reads one: blanks around it, an optional
// sign, digits with an optional fraction after "." (or the locale's separator)
// and an optional exponent. Anything else is no number.
std::optional<double> FeedDouble(QByteArrayView text);
// A decimal integer with blanks around it and an optional sign.
std::optional<int32_t> FeedInt(QByteArrayView text);

// A time text ("h:mm:ss.zzz" and its shorter forms) in seconds; no value when
// it cannot be read. Longer texts than any time are no time.
std::optional<double> FeedTimeText(QByteArrayView text);

// A number whose form follows the protocol version: hexadecimal before "1.5.3",
// decimal from it on.
bool FeedNumbersAreDecimal(const TTimeGear& gear);
std::optional<int32_t> FeedVersionNumber(const TTimeGear& gear, QByteArrayView text);

// Upper-case ASCII copy check: true when text holds the literal in any case.
bool FeedContainsNoCase(QByteArrayView text, QByteArrayView upperLiteral);
