/*
 * Turns the model's stints into the stint report: which cars are listed, one row per stint, the
 * look of a cell, the sort clause and the column widths. BuildStintRows and FillStintTimesOfDay
 * walk a comma-separated car list through the same helper, so both skip the same cars. Both also
 * take their times of day from StintTimesOfDay, so the rows are complete whether or not the
 * write-back has run. TStintRow::value hands out a field by name, and StintCellStyle turns such a
 * value into text and colours. Nothing is kept between calls; the car list and sort keys belong to
 * the caller.
 */
#include "analysis/calc/StintReportCalc.h"

#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A resolution of 0 or less counts as 1 tick per millisecond, which keeps the divisions by it
// defined.
int32_t resolutionOf(const TSessionInfo& s)
{
    return s.TimeResolution > 0 ? s.TimeResolution : 1;
}

// Divides by the resolution unchecked, so callers pass one already above 0. At resolution 10,
// 125000 ticks give 125000 / 10 / 1000 = 12.5 s.
double secondsOf(int64_t ticks, int32_t resolution)
{
    return double(ticks) / resolution / 1000.0;
}

bool beginsWith(const QString& text, QLatin1StringView prefix)
{
    return text.startsWith(prefix);
}

} // namespace

const std::vector<TStintField>& StintReportFields()
{
    using K = TStintFieldKind;
    static const std::vector<TStintField> fields = {
        {"Car", K::String, 4},        {"Driver", K::String, 80},    {"TOD_IN", K::DateTime, 0},
        {"TOD_OUT", K::DateTime, 0},  {"Elapsed_IN", K::Float, 0},  {"Elapsed_OUT", K::Float, 0},
        {"Lap_IN", K::Integer, 0},    {"Lap_OUT", K::Integer, 0},   {"InRank", K::Integer, 0},
        {"OutRank", K::Integer, 0},   {"Laps", K::Integer, 0},      {"Average", K::Float, 0},
        {"GL", K::Integer, 0},        {"GLapTime", K::Float, 0},    {"YL", K::Integer, 0},
        {"YLapTime", K::Float, 0},    {"FL", K::Integer, 0},        {"FLapTime", K::Float, 0},
        {"Duration", K::Float, 0},    {"TimeInWindow", K::Float, 0},
    };
    return fields;
}

// Yields the number of ticks in a whole day, the divisor that turns ticks into a fraction of a
// day: 864000000 at resolution 10.
double TicksPerDay(int32_t resolution)
{
    return 86400000.0 * (resolution > 0 ? resolution : 1);
}

// Not wrapped at midnight: a session that runs past it gives a value above 1. At resolution 1, a
// start of 36000000 (10:00) plus 3600000 ticks gives 39600000 / 86400000, about 0.4583, which is
// 11:00.
double StintElapsedTimeOfDay(int64_t ticks, const TSessionInfo& session)
{
    return double(ticks + session.StartTime) / TicksPerDay(resolutionOf(session));
}

// Adds up three parts: this stint capped at the window, the driver's earlier stints that start
// inside it, and the tail of the one stint that reaches across its start. With resolution 1,
// window 6000000 and end 10000000, the window starts at 4000000. A stint from 8000000 gives 2000
// s, and an earlier one of the same driver from 3000000 to 5000000 adds only 1000 s, so the result
// is 3000.
double StintTimeInWindow(const DynArray<TStint>& stints, int32_t index, double durationSeconds, int64_t end,
                         int64_t window, int32_t resolution)
{
    if (resolution <= 0)
        resolution = 1;
    if (!stints.isValidIndex(index))
        return -1;
    const QString& driver = stints[index].DriverName;
    double t = std::min(durationSeconds, secondsOf(window, resolution));
    // Walking back relies on the stints being in order of start time: the first one that starts at
    // or before the window's start ends the loop. Stints of other drivers add nothing but do not
    // stop the walk.
    int32_t k = index - 1;
    while (k >= 0 && end - stints[k].StartTime < window) {
        if (stints[k].DriverName == driver)
            t += secondsOf(int64_t(stints[k].EndTime) - stints[k].StartTime, resolution);
        --k;
    }
    // The stint the window's start falls into counts from that start on.
    if (k >= 0 && stints[k].EndTime > end - window && stints[k].DriverName == driver)
        t += secondsOf(int64_t(stints[k].EndTime) - (end - window), resolution);
    return t;
}

// With includeAllCars the full list is only returned; carList still holds the narrower choice for
// the next refresh without that option.
QString StintReportCarList(QString& carList, bool mainOrEmpty, bool includeFollowCars, bool includeAllCars,
                           const QString& teamCars, const QString& ownCarNumber, const ArrayOfCompetitors& cars)
{
    if (mainOrEmpty || carList.isEmpty())
        carList = includeFollowCars ? teamCars : ownCarNumber;
    if (!includeAllCars)
        return carList;
    QString all;
    for (int32_t i = 0; i < cars.length(); ++i) {
        const TCompetitorInfo& c = cars[i];
        // The prefix test respects letter case, so "E7" is left out while "e7" is listed.
        if (beginsWith(c.CarNumber, QLatin1StringView("E")) || beginsWith(c.CarNumber, QLatin1StringView("SC"))
            || c.ClassName.isEmpty())
            continue;
        all += c.CarNumber + QLatin1Char(',');
    }
    return all;
}

// Names must match exactly, letter case included. An unknown name gives an invalid QVariant, just
// as an empty optional does, and StintCellStyle shows both as a null field.
QVariant TStintRow::value(const QString& f) const
{
    const auto opt = [](const auto& v) { return v ? QVariant(*v) : QVariant(); };
    if (f == QLatin1String("Car"))
        return Car;
    if (f == QLatin1String("Driver"))
        return Driver;
    if (f == QLatin1String("TOD_IN"))
        return TOD_IN;
    if (f == QLatin1String("TOD_OUT"))
        return opt(TOD_OUT);
    if (f == QLatin1String("Elapsed_IN"))
        return Elapsed_IN;
    if (f == QLatin1String("Elapsed_OUT"))
        return Elapsed_OUT;
    if (f == QLatin1String("Lap_IN"))
        return Lap_IN;
    if (f == QLatin1String("Lap_OUT"))
        return Lap_OUT;
    if (f == QLatin1String("InRank"))
        return InRank;
    if (f == QLatin1String("OutRank"))
        return opt(OutRank);
    if (f == QLatin1String("Laps"))
        return opt(Laps);
    if (f == QLatin1String("Average"))
        return Average;
    if (f == QLatin1String("GL"))
        return GL;
    if (f == QLatin1String("GLapTime"))
        return GLapTime;
    if (f == QLatin1String("YL"))
        return YL;
    if (f == QLatin1String("YLapTime"))
        return YLapTime;
    if (f == QLatin1String("FL"))
        return FL;
    if (f == QLatin1String("FLapTime"))
        return FLapTime;
    if (f == QLatin1String("Duration"))
        return Duration;
    if (f == QLatin1String("TimeInWindow"))
        return TimeInWindow;
    return {};
}

// A time of day of 0 counts as missing; a recorded one is kept as it is. EndTOD stays 0 while the
// stint has no end time, which is how BuildStintRows recognises that there is no time out yet.
TStintTimesOfDay StintTimesOfDay(const TStint& s, const TSessionInfo& session)
{
    TStintTimesOfDay t{s.StartTOD, s.EndTOD};
    if (t.StartTOD == 0)
        t.StartTOD = StintElapsedTimeOfDay(s.StartTime, session);
    if (s.EndTime > 0 && t.EndTOD == 0)
        t.EndTOD = StintElapsedTimeOfDay(s.EndTime, session);
    return t;
}

// Searches from the back so that the last of several cars with one number is found. The number
// itself is compared untrimmed, and a blank one is refused before it could match a car without a
// number.
int32_t StintReportCarIndex(const ArrayOfCompetitors& cars, const QString& number)
{
    if (number.trimmed().isEmpty())
        return -1;
    for (int32_t i = cars.length() - 1; i >= 0; --i) {
        if (cars[i].CarNumber == number)
            return i;
    }
    return -1;
}

namespace {

// Calls f(index of the car, its record) for each number of the list that names a car with stints.
template <class F>
void forEachListedCar(const QString& carList, const ArrayOfCompetitors& cars, F&& f)
{
    // The loop uses up its string field by field, so it works on a copy and leaves the caller's
    // list whole.
    QString rest = carList;
    while (!rest.isEmpty()) {
        const QString number = NextCsvField(",", rest);
        // A look-up only: a number the session does not know adds no car.
        const int32_t i = StintReportCarIndex(cars, number);
        if (!cars.isValidIndex(i) || cars[i].Stints.isEmpty())
            continue;
        f(i);
    }
}

} // namespace

std::vector<TStintRow> BuildStintRows(const QString& carList, const ArrayOfCompetitors& cars,
                                      const TSessionInfo& session, const TDriveWindow& drive)
{
    std::vector<TStintRow> rows;
    // Maps car and start lap to a position in rows. Positions stay right when the vector grows,
    // whereas pointers to its elements would not.
    QHash<std::pair<QString, int32_t>, size_t> rowOf;
    const int32_t res = resolutionOf(session);
    // The session's elapsed time in ticks, the same unit as the stint times; it stands in for the
    // end of a stint still running.
    const int64_t now = std::llround(double(res) * session.ElapsedSeconds * 1000.0);
    const bool closedTrack = beginsWith(session.TrackStatus, QLatin1StringView("C"))
        || beginsWith(session.TrackStatus, QLatin1StringView("K"));
    const double perDay = TicksPerDay(res);
    forEachListedCar(carList, cars, [&](int32_t ci) {
        const TCompetitorInfo& car = cars[ci];
        const DynArray<TStint>& stints = car.Stints;
        // Cutting the number makes "12345" and "12346" share the key "1234", so stints of these
        // two cars with the same start lap end up in one row.
        const int32_t n = stints.length();
        // The table's field holds four characters: rows are told apart as stored.
        const QString key = car.CarNumber.left(4);
        for (int32_t i = 0; i < n; ++i) {
            const TStint& s = stints[i];
            const bool last = i == n - 1;
            const auto [it, added] = [&] {
                auto found = rowOf.constFind({key, s.StartLap});
                if (found != rowOf.constEnd())
                    return std::make_pair(*found, false);
                // The position must be noted before the row is appended: the size at this moment
                // is the index the new row gets.
                rowOf.insert({key, s.StartLap}, rows.size());
                rows.emplace_back();
                return std::make_pair(rows.size() - 1, true);
            }();
            Q_UNUSED(added);
            // This reference holds only until the next row is appended, so it must not be carried
            // over to another stint.
            TStintRow& r = rows[it];
            // A reused row is cleared first; otherwise an OutRank or Laps set by the earlier stint
            // would survive where the later one has none.
            r = TStintRow{};
            r.Car = key;
            r.Lap_IN = s.StartLap;
            r.Lap_OUT = s.EndLap;
            r.Driver = s.DriverName;
            r.Elapsed_IN = secondsOf(s.StartTime, res);
            r.Elapsed_OUT = secondsOf(s.EndTime, res);
            int64_t end = 0;
            // An end time above 0 marks a finished stint. A running one is measured up to the
            // session's elapsed time instead, and its window ends there too.
            if (r.Elapsed_OUT > 0) {
                r.Duration = secondsOf(int64_t(s.EndTime) - s.StartTime, res);
                end = s.EndTime;
            } else {
                r.Duration = session.ElapsedSeconds - secondsOf(s.StartTime, res);
                end = now;
            }
            r.TimeInWindow = drive.isSet() ? StintTimeInWindow(stints, i, r.Duration, end, drive.Window, res) : -1;
            const TStintTimesOfDay tod = StintTimesOfDay(s, session);
            r.TOD_IN = tod.StartTOD;
            // A running last stint gets a time out only when the track status begins with "C" or
            // "K"; otherwise the field stays null.
            if (tod.EndTOD > 0)
                r.TOD_OUT = tod.EndTOD;
            else if (last && closedTrack)
                // The car's last crossing is kept as a time of day already.
                r.TOD_OUT = double(car.LastCrossingTime) / perDay;
            r.InRank = s.StartRank;
            // The car's current rank fills in only for its last stint. An earlier stint without an
            // end rank keeps a null field, as today's rank says nothing about it.
            if (s.EndRank >= 1)
                r.OutRank = s.EndRank;
            else if (last)
                r.OutRank = car.Rank;
            // Both end laps count once the stint is closed: laps 11 to 20 give 10. For the open
            // last stint there is no + 1: current lap 15 with start lap 11 gives 4.
            if (s.EndLap >= 1)
                r.Laps = s.EndLap - s.StartLap + 1;
            else if (last)
                r.Laps = car.CurrentLapNumber - s.StartLap;
            r.Average = s.AvgLapTime;
            r.GL = s.GreenLaps;
            r.GLapTime = s.AvgGreenLapTime;
            r.YL = s.OtherLaps;
            r.YLapTime = s.AvgOtherLapTime;
            r.FL = s.BestLap;
            r.FLapTime = s.BestLapTime;
        }
    });
    return rows;
}

// Running it again writes nothing for stints already filled, because StintTimesOfDay returns
// recorded times unchanged. A running stint gets its start now and its end on a later call, once
// EndTime is set.
void FillStintTimesOfDay(const QString& carList, ArrayOfCompetitors& cars, const TSessionInfo& session)
{
    // Reading goes through a const reference, so the writable array is indexed only for a stint
    // that really changes.
    const ArrayOfCompetitors& view = cars;
    forEachListedCar(carList, view, [&](int32_t ci) {
        const DynArray<TStint>& read = view[ci].Stints;
        for (int32_t i = 0; i < read.length(); ++i) {
            const TStint& s = read[i];
            const TStintTimesOfDay tod = StintTimesOfDay(s, session);
            // Only stints that miss a time are handed out for writing.
            if (tod.StartTOD == s.StartTOD && tod.EndTOD == s.EndTOD)
                continue;
            TStint& w = cars[ci].Stints[i];
            w.StartTOD = tod.StartTOD;
            w.EndTOD = tod.EndTOD;
        }
    });
}

// ---- cells

QString StintFloatText(const QString& field, double v, bool showMinutes, int decimals)
{
    if (v == 0)
        return {};
    const bool asTime = (showMinutes && field != QLatin1String("FuelUsed")) || field == QLatin1String("OutElapsedTime")
        || field == QLatin1String("ElapsedTime") || field == QLatin1String("TOD");
    if (asTime)
        return FormatTimeValue(true, decimals, v);
    return FormatFixedSeconds(v, 7, decimals);
}

// The colours are settled in layers, each overriding the one before: row stripe, team car,
// exceeded drive limit, then the font's contrast against the brush that resulted. Moving the
// contrast step up would judge the font against a brush that may still change.
TCellStyle StintCellStyle(const QString& field, TStintFieldKind kind, const QVariant& value, int recNo,
                          const QString& car, bool carFound, TColor fontColor, const TStintCellOptions& o)
{
    TCellStyle cell;
    const bool null = !value.isValid() || value.isNull();
    cell.FontColor = fontColor;
    cell.Brush = recNo % 2 == 1 ? o.WindowColor : o.ShadedColor;
    if (carFound && !o.TeamCars.isEmpty()) {
        // Commas on both sides make the match cover whole numbers, so car "7" is not found inside
        // "17". In "7,12,3" car 7 matches at position 0 and gets the team car colour; car 12
        // matches at 2 and gets the highlight colour.
        const QString list = QLatin1Char(',') + o.TeamCars + QLatin1Char(',');
        const qsizetype at = list.indexOf(QLatin1Char(',') + car + QLatin1Char(','));
        if (at == 0)
            cell.Brush = o.TeamCarColor;
        else if (at > 0)
            cell.Brush = o.HighlightColor;
    }
    if (field == QLatin1String("TimeInWindow") && o.Drive.hasLimit() && !null
        && value.toDouble() > secondsOf(o.Drive.Max, o.Resolution > 0 ? o.Resolution : 1))
        cell.Brush = clRed;
    const double b = ColorBrightness(cell.Brush);
    const double f = ColorBrightness(cell.FontColor);
    // Too little contrast replaces the font colour: brush 60 with font 40 differ by 20, and as 60
    // is not below 50 the font turns black.
    if (std::abs(b - f) < 51)
        cell.FontColor = b < 50 ? clWhite : clBlack;

    switch (kind) {
    case TStintFieldKind::String:
        cell.Text = null ? QStringLiteral(" ") : value.toString();
        cell.Align = TCellAlign::Center;
        // Any single character gets here, including a one-digit car number and the blank of a null
        // field. It comes after the contrast step, so colours set here are not checked again.
        if (cell.Text.size() == 1)
            FlagLetterColors(cell.Text.at(0), clRed, cell.Brush, cell.FontColor);
        break;
    case TStintFieldKind::Integer:
        cell.Text = null ? QString() : value.toString();
        cell.Align = TCellAlign::Center;
        break;
    case TStintFieldKind::Float:
        cell.Text = null ? QString() : StintFloatText(field, value.toDouble(), o.ShowMinutes, o.Decimals);
        cell.Align = TCellAlign::Right;
        break;
    case TStintFieldKind::DateTime: {
        cell.Align = TCellAlign::Center;
        const double d = null ? 0 : value.toDouble();
        // NaN fails the first test and infinity the second, so neither reaches the decoder; the
        // text then stays empty, as for null.
        if (d > 0 && std::isfinite(d)) {
            // Only the clock parts are used, so a whole-day part, from a date or a run past
            // midnight, does not show.
            const DateTimeParts p = DecodeDateTime(d);
            cell.Text = QStringLiteral("%1:%2:%3.%4")
                            .arg(p.hour, 2, 10, QLatin1Char('0'))
                            .arg(p.minute, 2, 10, QLatin1Char('0'))
                            .arg(p.second, 2, 10, QLatin1Char('0'))
                            .arg(p.millisecond, 3, 10, QLatin1Char('0'));
        }
        break;
    }
    }
    return cell;
}

// ---- sorting

void StintSelectIndex(const QString& field, QString& sortField, QString& previousSortField)
{
    QString s = sortField;
    const qsizetype at = s.indexOf(QLatin1String("DESC"));
    if (at >= 0)
        s.remove(at, 4);
    s = s.trimmed();
    if (s != field) {
        previousSortField = sortField;
        sortField = field;
    } else if (sortField.contains(QLatin1String("DESC"))) {
        sortField = field;
    } else {
        sortField = field + QStringLiteral(" DESC");
    }
}

// Keys "Laps DESC" and "Car" become "Laps" COLLATE NOCASE DESC, "Car" COLLATE NOCASE, rowid. The
// closing rowid settles ties, so equal rows keep a fixed order.
QString StintOrderBy(const QString& sortField, const QString& previousSortField, const QStringList& fields)
{
    QStringList terms;
    for (const QString& key : {sortField, previousSortField}) {
        QString name = key.trimmed();
        const bool desc = name.endsWith(QLatin1String(" DESC"));
        if (desc)
            name = name.left(name.size() - 5).trimmed();
        // Only names found in the field list go into the SQL text, so a stale or empty key is
        // dropped rather than breaking the query.
        if (!fields.contains(name))
            continue;
        // The sort index ignores letter case.
        QString term = QLatin1Char('"') + name + QStringLiteral("\" COLLATE NOCASE");
        if (desc)
            term += QStringLiteral(" DESC");
        if (!terms.contains(term))
            terms << term;
    }
    if (terms.isEmpty())
        terms << QStringLiteral("\"Lap_IN\"");
    return terms.join(QStringLiteral(", ")) + QStringLiteral(", rowid");
}

// ---- widths

int StintFirstShowWidth(const QString& field, TStintFieldKind kind, const QString& title,
                        const std::function<int(const QString&)>& measure)
{
    const auto W = [&measure](const char* text) { return measure(QString::fromLatin1(text)) + 10; };
    if (field == QLatin1String("Car"))
        return W("000");
    // Must come before the test for "Time", which "TimeInWindow" would also pass and then get the
    // narrower width without hours.
    if (title.contains(QLatin1String("TimeInWindow")) || title.contains(QLatin1String("Duration")))
        return W("0:00:00.0000");
    if (title.contains(QLatin1String("Time")) || title.contains(QLatin1String("Average")))
        return W("0:00.0000");
    // A column not bound to a field has no useful kind, so its title decides.
    if (field.isEmpty())
        return title == QLatin1String("Driver") ? W("XXXXXXXXXXXXXXXXXXX") : W("000.0000");
    switch (kind) {
    case TStintFieldKind::Float:
    case TStintFieldKind::DateTime:
        return W("00:00:00.0000");
    case TStintFieldKind::Integer:
        return measure(QStringLiteral("Lap_OUT"));
    case TStintFieldKind::String:
        return W("XXXXXXXXXXXXXXXXXXX");
    }
    return W("000.0000");
}

// Unlike the first showing, this ignores the field's kind. Narrow titles must match whole, so
// "Lap" is narrow while "Laps" falls through to the default width.
int StintResetWidth(const QString& field, const QString& title, const std::function<int(const QString&)>& measure)
{
    const auto W = [&measure](const char* text) { return measure(QString::fromLatin1(text)) + 10; };
    static const QStringList narrow = {QStringLiteral("Lap"),   QStringLiteral("P"),      QStringLiteral("Car"),
                                       QStringLiteral("Flag"),  QStringLiteral("Stop"),   QStringLiteral("InRank"),
                                       QStringLiteral("OutRank"), QStringLiteral("LSP"),  QStringLiteral("GL"),
                                       QStringLiteral("YL")};
    if (narrow.contains(title))
        return W("000");
    if (field == QLatin1String("Driver") || field == QLatin1String("InDriver"))
        return W("XXXXXXXXXXXXXXXXX");
    if (title == QLatin1String("TOD") || title == QLatin1String("ElapsedTime") || title == QLatin1String("OutElapsedTime"))
        return W("00:00:00.0000");
    return W("000.0000");
}
