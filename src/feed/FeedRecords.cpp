/*
 * Reads the feed's decimal numbers, formats clock times, builds flag periods and keeps small
 * per-line and per-section values. FillFlagPeriod copies the live session totals into a period,
 * and EditLastFlagTimesRow opens the table row that goes with it. Crossing and brake values live
 * inside the reserved bytes of their records, while the car numbers share one static hash.
 */
#include "feed/FeedRecords.h"

#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "util/DateTime.h"
#include "util/NumberText.h"

#include <QHash>

#include <cmath>
#include <cstring>

int32_t BrakeThreshold = 40;
int32_t ThrottleThreshold = 3;
QString CustomTrackRecord;

std::optional<double> FeedDecimal(QByteArrayView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    // Blank text, or more than 64 characters after trimming, is refused before a string is built
    // from it.
    if (b == e || e - b > 64)
        return std::nullopt;
    // The reader is told the separator, so a machine set to a decimal comma
    // reads the feed's points all the same.
    double value = 0;
    if (!TryParseDouble(QString::fromLatin1(text.data() + b, e - b), QLatin1Char('.'), value) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString ClockText(double dateTime)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
    QString text = QString::number(p.hour);
    text += QLatin1Char(':');
    if (p.minute < 10)
        text += QLatin1Char('0');
    text += QString::number(p.minute);
    text += QLatin1Char(':');
    if (p.second < 10)
        text += QLatin1Char('0');
    text += QString::number(p.second);
    return text;
}

namespace {

// TimeResolution counts ticks per millisecond: at 10, a time of 12.5 seconds becomes 12.5 * 1000 *
// 10 = 125000 ticks.
int32_t Ticks(double seconds)
{
    const double t = RoundHalfEven(seconds * 1000.0 * double(LiveSessionInfo.TimeResolution));
    return FloatToInt32(t);
}

} // namespace

void FillFlagPeriod(TFlagInfo& period)
{
    const TSessionInfo& s = LiveSessionInfo;
    period.GreenTime = Ticks(s.GreenTime);
    period.YellowTime = Ticks(s.YellowTime);
    period.RedTime = Ticks(s.RedTime);
    period.GreenLaps = s.GreenLaps;
    period.YellowLaps = s.YellowLaps;
    period.NumYellows = s.NumYellows;
    period.LeadChanges = s.LeadChanges;
    period.AverageSpeed = s.AverageSpeed;
    // Without a leader, or with an index outside the competitor list, LeaderLap keeps its earlier
    // value.
    if (Scoreboards[0].length() >= 2) {
        const int32_t leader = Scoreboards[0][1].CompetitorIndex;
        if (LiveCompetitors.isValidIndex(leader))
            period.LeaderLap = LiveCompetitors[leader].CurrentLapNumber;
    }
}

bool FlagTimesOpen()
{
    return LogToDatabase && tblFlagTimes && tblFlagTimes->isActive();
}

// On success the row is left in edit state, so the caller must set its fields and then post or
// cancel.
bool EditLastFlagTimesRow()
{
    if (!FlagTimesOpen())
        return false;
    lv::Table& t = *tblFlagTimes;
    if (!t.first())
        return false;
    // The table is short (one row per flag period): the last row by number.
    int64_t last = -1;
    while (t.hasRow() && !t.eof()) {
        last = std::max(last, t.asInt64(u"IDX"));
        if (!t.next())
            break;
    }
    // The scan has moved past the wanted row, so it is located again: with IDX 3, 7 and 5 this
    // returns to 7.
    if (last < 0 || !t.locate(u"IDX", {QVariant::fromValue<qlonglong>(last)}))
        return false;
    return t.edit();
}

int64_t LineLastCrossingTOD(const TTimeLine& line)
{
    int64_t v = 0;
    static_assert(sizeof line.Reserved22 == sizeof v);
    // Copied bytewise because the reserved area need not be aligned for an int64_t.
    std::memcpy(&v, line.Reserved22, sizeof v);
    return v;
}

void SetLineLastCrossingTOD(TTimeLine& line, int64_t tod)
{
    std::memcpy(line.Reserved22, &tod, sizeof tod);
}

double LineLastCrossingAt(const TTimeLine& line)
{
    double v = 0;
    static_assert(sizeof line.Reserved70 == sizeof v);
    std::memcpy(&v, line.Reserved70, sizeof v);
    return v;
}

void SetLineLastCrossingAt(TTimeLine& line, double at)
{
    std::memcpy(line.Reserved70, &at, sizeof at);
}

void SetSectionBrakeThrottle(TSectionTimes& section, double brake, double throttle)
{
    // Brake takes the first eight bytes and throttle the next eight; both readers below rely on
    // the same offsets.
    static_assert(sizeof section.Reserved85 >= 2 * sizeof(double));
    std::memcpy(section.Reserved85, &brake, sizeof brake);
    std::memcpy(section.Reserved85 + sizeof brake, &throttle, sizeof throttle);
}

double SectionBrake(const TSectionTimes& section)
{
    double v = 0;
    std::memcpy(&v, section.Reserved85, sizeof v);
    return v;
}

double SectionThrottle(const TSectionTimes& section)
{
    double v = 0;
    std::memcpy(&v, section.Reserved85 + sizeof v, sizeof v);
    return v;
}

namespace {

QHash<QString, QString>& LastCarNumbers()
{
    static QHash<QString, QString> numbers;
    return numbers;
}

} // namespace

// An unknown name gets an empty entry. The reference holds only until the hash next changes, so it
// must not be kept.
QString& LineLastCarNumber(const QString& lineName)
{
    return LastCarNumbers()[lineName];
}

void ForgetLineLastCarNumbers()
{
    LastCarNumbers().clear();
}

QHash<QString, QString> LineLastCarNumbers()
{
    return LastCarNumbers();
}

void SetLineLastCarNumbers(const QHash<QString, QString>& numbers)
{
    LastCarNumbers() = numbers;
}
