#pragma once
// A fixed stack buffer in which a cell writer composes its text: markers,
// numbers, times and model texts go in without touching the heap, and the
// finished text is copied once into the cell's QString (GridCell.h).

#include "util/TextUtils.h" // TrimBlanks, which the cell writers use on model texts

#include <QString>
#include <QStringView>

#include <cstdint>

struct TSessionInfo;
struct TResultsOptions;

class TCellText {
public:
    // Longer texts are cut: a cell never shows more than this anyway.
    static constexpr int kCapacity = 256;

    void clear() { m_size = 0; }
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QStringView view() const { return QStringView(m_data, m_size); }

    void append(char16_t c)
    {
        if (m_size < kCapacity)
            m_data[m_size++] = c;
    }
    void append(QStringView text);
    // ASCII or UTF-16 literals: append(u"-.---").
    template <int N>
    void append(const char16_t (&literal)[N])
    {
        append(QStringView(literal, N - 1));
    }
    void appendInt(int64_t value);
    // Fixed notation with exactly decimals fraction digits (the locale's
    // separator), the value first cut to maxSignificant significant digits;
    // beyond maxSignificant integer digits the scientific form is used.
    void appendFixed(double value, int decimals, int maxSignificant = 15);
    // FormatTimeValue's text, written without a QString.
    void appendTimeValue(bool compact, int decimals, double seconds);
    // n copies of c.
    void appendRepeated(char16_t c, int64_t n);

private:
    char16_t m_data[kCapacity];
    int m_size = 0;
};

// Ticks per millisecond of a session, 1 when the record has none yet.
int32_t ResolutionOf(const TSessionInfo& session);

// The results time text of a tick count: seconds with min(NullTime,
// ResultsPrecision) decimals, in the minutes form when ShowMinutes is set,
// else fixed with at most 7 significant digits. resolution and nullTime come
// from the session record at hand.
void AppendResultsTime(TCellText& out, double ticks, int32_t resolution, int32_t nullTime,
                       const TResultsOptions& options);
void AppendResultsTime(TCellText& out, double ticks, const TSessionInfo& session,
                       const TResultsOptions& options);
// The widest time text of the session's format that a column must fit
// without cutting it: a signed ten-minute time (a lap, a gap or a delta).
QString WidestResultsTimeText(const TSessionInfo& session, const TResultsOptions& options);

// A speed kept in miles per hour: × 1.609344 when metric, fixed with
// min(ResultsPrecision, 3) decimals.
void AppendSpeed(TCellText& out, double mph, bool metric, const TResultsOptions& options);

// Miles per hour of a distance (miles) covered in ticks; 0 for no time.
double SpeedOver(double miles, double ticks, int32_t resolution);
