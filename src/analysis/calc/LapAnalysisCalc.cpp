/*
 * Turns lap records into points for the tow and lap comparison charts. The Pick functions choose a
 * base and a compare lap through LapOf and return pointers into the caller's car records, while
 * ZeroLap builds a blank base by value. The two diff functions walk such a pair timing line by
 * timing line or section by section, with IsLapSection filtering the second walk. Times are
 * integer ticks; TLapFigures says how to scale them and whether Y is a time or a speed. Nothing is
 * kept between calls, and a line or section without a compare time makes no point.
 */
#include "analysis/calc/LapAnalysisCalc.h"

#include "util/NumberText.h"

#include <algorithm>

namespace graph {

namespace {

// Distance of a timing line or section end, in miles or kilometres.
double LapDistanceUnits(double metres, bool metric)
{
    return metric ? metres / 1000.0 : metres / kMetresPerMile;
}

// Speed over `units` (already miles or kilometres) in `ticks`.
double SpeedOverUnits(double units, int64_t ticks, int32_t resolution)
{
    // An hour has 3600 * 1000 * resolution ticks. At resolution 10, 2.5 miles in 500000 ticks (50
    // s) give 2.5 * 36000000 / 500000 = 180.
    return units * 3600.0 * 1000.0 * double(resolution) / double(ticks);
}

} // namespace

// A part that is switched on adds its dash even when its text is empty. The make comes from the
// Engine field.
QString CarSeriesTitle(const TCompetitorInfo& car, bool driverName, bool make)
{
    QString t = car.CarNumber;
    if (driverName)
        t += u'-' + car.FirstName;
    if (make)
        t += u'-' + car.Engine;
    return t;
}

double SpeedOver(double miles, int64_t ticks, int32_t resolution, bool metric)
{
    if (ticks == 0)
        return 0;
    const double v = SpeedOverUnits(miles, ticks, resolution);
    // The distance stays in miles up to here, so scaling the finished speed is enough for km/h.
    return metric ? v * kKmPerMile : v;
}

std::vector<TLapPoint> TowPoints(const TCompetitorInfo& car, const TSectionData* section, int32_t sectionIndex,
                                 const TLapFigures& f)
{
    std::vector<TLapPoint> out;
    if (f.Resolution <= 0)
        return out;
    // The track length decides for section mode too: without one, sections are drawn in seconds
    // even with speed on.
    const bool speed = f.Speed && f.TrackLength > 0;
    // Index 0 is not a lap, so the last usable index is length - 1. An empty array gives -1 and
    // the loop does not run.
    const int32_t last = std::min(car.LapTimes.length() - 1, car.Laps);
    for (int32_t l = 1; l <= last; ++l) {
        const TLapTimes& lap = car.LapTimes[l];
        if (lap.LapTime <= 0 || lap.TrackStatus != u"G" || lap.LapStatus != u"T")
            continue;
        TLapPoint p;
        if (!section) {
            p.X = TickSeconds(lap.MinimumGap, f.Resolution);
            p.Y = speed ? SpeedOver(f.TrackLength, lap.LapTime, f.Resolution, f.Metric)
                        : TickSeconds(lap.LapTime, f.Resolution);
        } else {
            // Checked per lap because each lap has its own Sections array. A section without a
            // length is left out in time mode as well, not only for speeds.
            if (sectionIndex < 0 || sectionIndex >= lap.Sections.length() || section->Length <= 0)
                continue;
            const TSectionTimes& st = lap.Sections[sectionIndex];
            if (st.SectionTime <= 0)
                continue;
            p.X = TickSeconds(st.GapOnTrack, f.Resolution);
            p.Y = speed ? SpeedOver(section->Length, st.SectionTime, f.Resolution, f.Metric)
                        : TickSeconds(st.SectionTime, f.Resolution);
        }
        p.Label = FormatFixedSeconds(p.X, 3, 2);
        out.push_back(std::move(p));
    }
    return out;
}

// The result points into `car`, so it holds only while the car lives and its LapTimes is not
// resized.
const TLapTimes* LapOf(const TCompetitorInfo& car, TLapOf which, int32_t number)
{
    switch (which) {
    case TLapOf::Best:
        return &car.BestLap;
    case TLapOf::Optimal:
        return &car.OptimalLap;
    case TLapOf::Rolling:
        return &car.BestRollingLap;
    case TLapOf::Numbered:
        return car.LapTimes.isValidIndex(number) ? &car.LapTimes[number] : nullptr;
    }
    return nullptr;
}

const TLapTimes* PickBaseLap(TBaseLapItem item, const TBaseLapSource& s)
{
    switch (item) {
    case TBaseLapItem::P1Best:
        return s.P1 ? LapOf(*s.P1, TLapOf::Best) : nullptr;
    case TBaseLapItem::P1Optimal:
        return s.P1 ? LapOf(*s.P1, TLapOf::Optimal) : nullptr;
    case TBaseLapItem::P1Rolling:
        return s.P1 ? LapOf(*s.P1, TLapOf::Rolling) : nullptr;
    case TBaseLapItem::TeamBest:
        return s.TeamCar ? LapOf(*s.TeamCar, TLapOf::Best) : nullptr;
    case TBaseLapItem::TeamOptimal:
        return s.TeamCar ? LapOf(*s.TeamCar, TLapOf::Optimal) : nullptr;
    case TBaseLapItem::TeamRolling:
        return s.TeamCar ? LapOf(*s.TeamCar, TLapOf::Rolling) : nullptr;
    case TBaseLapItem::SpecificCarLap:
        // LapOf accepts lap 0, so the lower limit has to be tested first; with the default
        // FirstSpecificLap of 1, lap 0 gives no base.
        if (!s.SpecificCar || s.SpecificLap < s.FirstSpecificLap)
            return nullptr;
        return LapOf(*s.SpecificCar, TLapOf::Numbered, s.SpecificLap);
    // Null does not tell these two apart. A caller that wants the zero base must look at the item
    // itself and use ZeroLap with zeroBase set.
    case TBaseLapItem::None:
    case TBaseLapItem::Zero:
        break;
    }
    return nullptr;
}

const TLapTimes* PickCompareLap(TCompareLapItem item, const TCompetitorInfo& car, int32_t specificLap)
{
    switch (item) {
    case TCompareLapItem::Best:
        return LapOf(car, TLapOf::Best);
    case TCompareLapItem::Optimal:
        return LapOf(car, TLapOf::Optimal);
    case TCompareLapItem::Rolling:
        return LapOf(car, TLapOf::Rolling);
    case TCompareLapItem::Current:
        // The current lap number goes through the same index check as a chosen one, so a lap not
        // yet in LapTimes gives null.
        return LapOf(car, TLapOf::Numbered, car.CurrentLapNumber);
    case TCompareLapItem::Specific:
        return LapOf(car, TLapOf::Numbered, specificLap);
    case TCompareLapItem::None:
        break;
    }
    return nullptr;
}

// Ends in a blank, and CompareLapText starts with one, so that a car's text fits between: "P1 Best
// Lap vs. " + "24" + " Current Lap". Zero and None give no "vs." at all.
QString BaseLapText(TBaseLapItem item, const QString& specificCar, int32_t specificLap)
{
    switch (item) {
    case TBaseLapItem::P1Best:
        return QStringLiteral("P1 Best Lap vs. ");
    case TBaseLapItem::P1Optimal:
        return QStringLiteral("P1 Optimal Lap vs. ");
    case TBaseLapItem::P1Rolling:
        return QStringLiteral("P1 Best Rolling Lap vs. ");
    case TBaseLapItem::SpecificCarLap:
        return QStringLiteral("#") + specificCar + QStringLiteral(" Lap ") + QString::number(specificLap) + QStringLiteral(" vs. ");
    case TBaseLapItem::TeamBest:
        return QStringLiteral("Team Best Lap vs. ");
    case TBaseLapItem::TeamOptimal:
        return QStringLiteral("Team Optimal Lap vs. ");
    case TBaseLapItem::TeamRolling:
        return QStringLiteral("Team Best Rolling Lap vs. ");
    case TBaseLapItem::Zero:
    case TBaseLapItem::None:
        break;
    }
    return {};
}

QString CompareLapText(TCompareLapItem item, int32_t specificLap)
{
    switch (item) {
    case TCompareLapItem::Best:
        return QStringLiteral(" Best Lap");
    case TCompareLapItem::Optimal:
        return QStringLiteral(" Optimal Lap");
    case TCompareLapItem::Rolling:
        return QStringLiteral(" Best Rolling Lap");
    case TCompareLapItem::Current:
        return QStringLiteral(" Current Lap");
    case TCompareLapItem::Specific:
        return QStringLiteral(" Lap ") + QString::number(specificLap);
    case TCompareLapItem::None:
        break;
    }
    return {};
}

int32_t LapChartP1Index(const QString& runType, const TArrayOfScoreboard& ordering1, const TArrayOfScoreboard& displayOrder)
{
    // Place 1 sits at index 1, hence the test for more than one entry. A race whose ordering 1 is
    // still too short falls through to the display order.
    if (runType == u"R" && ordering1.length() > 1)
        return ordering1[1].CompetitorIndex;
    return displayOrder.length() > 1 ? displayOrder[1].CompetitorIndex : -1;
}

// The sizes matter: both diff functions loop over the base lap's arrays, so an unsized zero lap
// would leave only the lap-end point and no section points.
TLapTimes ZeroLap(int32_t timeLines, int32_t sections)
{
    TLapTimes lap;
    lap.Crossings.setLength(std::max(0, timeLines));
    lap.Sections.setLength(std::max(0, sections));
    return lap;
}

std::vector<TLapPoint> AccumulatedDiffPoints(const TLapTimes& base, bool zeroBase, const TLapTimes& compare,
                                             const DynArray<TTimeLine>& lines, const TLapFigures& f)
{
    std::vector<TLapPoint> out;
    if (f.Resolution <= 0)
        return out;
    // Ticks per hour, so distance * perTick / ticks is a speed in the distance's own unit per
    // hour.
    const double perTick = 3600.0 * 1000.0 * double(f.Resolution);
    const int64_t cmpTime = compare.LapTime;
    for (int32_t i = 0; i < base.Crossings.length() && i < lines.length(); ++i) {
        if (i >= compare.Crossings.length() || compare.Crossings[i].ElapsedTime <= 0)
            continue;
        if (!zeroBase && base.Crossings[i].ElapsedTime <= 0)
            continue;
        // Both laps are measured from their own first crossing, which makes laps run at different
        // times comparable. Base crossings 1000 and 21000 give k = 20000, compare crossings 500000
        // and 520500 give c = 20500: the compare lap is 500 ticks behind.
        const int64_t k = base.Crossings[i].ElapsedTime - base.Crossings[0].ElapsedTime;
        const int64_t c = compare.Crossings[i].ElapsedTime - compare.Crossings[0].ElapsedTime;
        TLapPoint p;
        p.X = LapDistanceUnits(lines[i].LapDistance, f.Metric);
        p.Label = lines[i].Name;
        // A deficit of a whole compare lap or more is not drawn against a real base. Without a
        // compare lap time the test is off.
        const bool wholeLapOff = cmpTime > 0 && c - k >= cmpTime;
        if (!f.Speed) {
            if (zeroBase) {
                p.Y = TickSeconds(c, f.Resolution);
            } else {
                if (wholeLapOff)
                    continue;
                p.Y = TickSeconds(c - k, f.Resolution);
            }
        } else if (zeroBase) {
            // At the first line c is 0, so speed mode has no point there, while time mode draws
            // one at 0.
            if (c < 1)
                continue;
            p.Y = p.X * perTick / double(c);
        } else {
            if (wholeLapOff || c < 1 || k < 1)
                continue;
            // Base speed less compare speed, so a slower compare lap is positive, as it is in time
            // mode. One mile with k = 20000 and c = 20500 at resolution 1 gives 180 - 175.61 =
            // 4.39.
            p.Y = p.X * perTick * (1.0 / double(k) - 1.0 / double(c));
        }
        out.push_back(std::move(p));
    }
    // The lap-end point.
    if (cmpTime > 0 && (zeroBase || base.LapTime > 0)) {
        TLapPoint p;
        p.Label = lines.isEmpty() ? QString() : lines[0].Name;
        p.X = f.Metric ? f.TrackLength * kKmPerMile : f.TrackLength;
        const int64_t baseTime = zeroBase ? 0 : base.LapTime;
        if (!f.Speed)
            p.Y = TickSeconds(cmpTime - baseTime, f.Resolution);
        else if (zeroBase)
            p.Y = p.X * perTick / double(cmpTime);
        else
            p.Y = p.X * perTick * (1.0 / double(baseTime) - 1.0 / double(cmpTime));
        out.push_back(std::move(p));
    }
    return out;
}

// Keeps a split section from being drawn twice: of S1, S1A, S1B and S2, the whole S1 is dropped
// for its two parts.
bool IsLapSection(const DynArray<TSectionData>& sections, int32_t i)
{
    if (!sections.isValidIndex(i))
        return false;
    const QString& name = sections[i].Name;
    if (!name.startsWith(u'S') || name == u"STOPTIME")
        return false;
    // Must come before the sibling search: a three-character name is drawn even if a longer one
    // with "B" exists.
    if (name.size() == 3)
        return true;
    const QString sibling = name + u'B';
    for (const TSectionData& s : sections) {
        if (s.Name.compare(sibling, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

std::vector<TLapPoint> SectionDiffPoints(const TLapTimes& base, bool zeroBase, const TLapTimes& compare,
                                         const DynArray<TSectionData>& sections, const TLapFigures& f)
{
    std::vector<TLapPoint> out;
    if (f.Resolution <= 0)
        return out;
    const double perTick = 3600.0 * 1000.0 * double(f.Resolution);
    const int64_t cmpTime = compare.LapTime;
    for (int32_t i = 0; i < base.Sections.length() && i < sections.length(); ++i) {
        if (!IsLapSection(sections, i))
            continue;
        // The compare lap may have fewer sections than the base; a missing one reads as 0 and is
        // skipped below.
        const int64_t ct = i < compare.Sections.length() ? compare.Sections[i].SectionTime : 0;
        const int64_t bt = zeroBase ? 0 : base.Sections[i].SectionTime;
        if (ct < 1 || (!zeroBase && bt < 1))
            continue;
        const TSectionData& s = sections[i];
        TLapPoint p;
        p.X = LapDistanceUnits(s.LapDistance, f.Metric);
        p.Label = s.Alias;
        // Length is in miles whereas LapDistance is in metres, so the two need different
        // conversions.
        const double length = f.Metric ? s.Length * kKmPerMile : s.Length;
        if (!f.Speed) {
            if (!zeroBase && cmpTime > 0 && ct - bt >= cmpTime)
                continue;
            // With the zero base bt is 0, and this is the compare lap's plain section time.
            p.Y = TickSeconds(ct - bt, f.Resolution);
        } else if (zeroBase) {
            p.Y = length * perTick / double(ct);
        } else {
            if ((cmpTime > 0 && ct - bt >= cmpTime) || ct < 1 || bt < 1)
                continue;
            // Same sign as in AccumulatedDiffPoints: positive where the compare lap is slower.
            p.Y = (1.0 / double(bt) - 1.0 / double(ct)) * length * perTick;
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace graph
