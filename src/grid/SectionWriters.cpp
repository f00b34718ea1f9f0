// Section columns.

#include "grid/WriterSupport.h"

using namespace grid_detail;

namespace {

// The result points into the live track data, so it must not be kept across a change of the
// sections.
const TSectionData* trackSection(int32_t k)
{
    return LiveTrackData.Sections.isValidIndex(k) ? &LiveTrackData.Sections[k] : nullptr;
}

// A capital T anywhere in the type makes a section a trap, which is shown as a speed instead of a
// time. An unknown section is no trap and falls back to a time.
bool isTrapSection(int32_t k)
{
    const TSectionData* s = trackSection(k);
    return s && s->SectionType.contains(u'T');
}

// A missing section reads as 0, which callers treat like a time that was not set.
int32_t sectionTimeOf(const TLapTimes& lap, int32_t k)
{
    const TSectionTimes* s = sectionAt(lap, k);
    return s ? s->SectionTime : 0;
}

double sectionSpeed(int32_t k, double ticks, const TSessionInfo& s)
{
    const TSectionData* section = trackSection(k);
    return section ? SpeedOver(section->Length, ticks, ResolutionOf(s)) : 0;
}

// The flag the time was run under, or the best marker that replaces it: "**"
// for the session's best time in the section, "*" for the car's own best.
void appendSectionPrefix(TCellText& t, const TCompetitorInfo& c, int32_t k,
                         const TSectionTimes& time)
{
    // Callers pass a time of at least 1, so an unset best of 0 can never earn a marker.
    const int32_t value = time.SectionTime;
    const TSectionTimes* sessionBest = sectionAt(OptimalLap, k);
    const TSectionTimes* ownBest = sectionAt(c.OptimalLap, k);
    // The comparison includes equality because the stored best may be this very time: 21500
    // against a best of 21500 gets "**". The session's best is tested first, as such a time
    // usually is the car's own best as well.
    if (sessionBest && sessionBest->SectionTime >= value)
        t.append(u"**");
    else if (ownBest && ownBest->SectionTime >= value)
        t.append(u'*');
    else if (!time.TrackStatus.isEmpty() && QStringView(time.TrackStatus) != u"G")
        t.append(time.TrackStatus.front().unicode());
}

void appendSectionValue(TCellText& t, int32_t k, int32_t ticks, const TCellArgs& a)
{
    if (isTrapSection(k))
        AppendSpeed(t, sectionSpeed(k, ticks, a.Session), a.Session.Metric, a.Options);
    else
        AppendResultsTime(t, ticks, a.Session, a.Options);
}

bool writeBestSection(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a,
                      const TLapTimes& source)
{
    const int32_t k = a.Number;
    const TSectionTimes* time = sectionAt(source, k);
    // Times below 1 and the exact value 3600000 leave the cell empty.
    if (!time || time->SectionTime < 1 || time->SectionTime == 3600000)
        return finish(cell, QStringView());
    TCellText t;
    appendSectionPrefix(t, c, k, *time);
    appendSectionValue(t, k, time->SectionTime, a);
    return finish(cell, t);
}

// The reference car of the delta columns: the class leader with "Exclude
// Other Classes", else the leader of the running order.
const TCompetitorInfo* referenceCar(const TCompetitorInfo& c, const TResultsOptions& o)
{
    if (!o.ExcludeOtherClasses)
        return runningLeader();
    // Without a valid class leader there is no reference car, and the caller's delta stays 0.
    if (!ClassLeaders.isValidIndex(c.ClassNr))
        return nullptr;
    const int32_t i = ClassLeaders[c.ClassNr].LeaderIndex;
    return LiveCompetitors.isValidIndex(i) ? &LiveCompetitors[i] : nullptr;
}

bool writeSectionDelta(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a,
                       bool bestLap)
{
    const int32_t k = a.Number;
    const TLapTimes& own = bestLap ? c.BestLap : c.OptimalLap;
    int32_t t = sectionTimeOf(own, k);
    // An out-of-range time becomes 0, which keeps the value text empty and suppresses the "**"
    // below.
    if (t < 1 || t > 3599999)
        t = 0;
    int64_t v = 0;
    // An own time of 21500 against 21000 gives v = 500. For the reference car itself v is its full
    // time, and that equality v == t is what later selects the angle brackets.
    if (const TCompetitorInfo* ref = referenceCar(c, a.Options)) {
        const int32_t refTime = sectionTimeOf(bestLap ? ref->BestLap : ref->OptimalLap, k);
        if (ref->CarNumber == c.CarNumber)
            v = t;
        else if (refTime >= 1)
            v = int64_t(t) - refTime;
    }
    TCellText value;
    if (t > 0) {
        if (isTrapSection(k)) {
            // This own is a speed and hides the lap record of the same name above.
            const double own = sectionSpeed(k, t, a.Session);
            // A trap shows a difference of speeds, so the reference's ticks are recovered as t -
            // v: 21500 - 500 = 21000. The sign is therefore opposite to a time delta, a slower car
            // getting a negative value.
            const double mph = v == t ? own
                : v == 0              ? 0.0
                                      : own - sectionSpeed(k, double(t - v), a.Session);
            AppendSpeed(value, mph, a.Session.Metric, a.Options);
        } else {
            AppendResultsTime(value, double(v), a.Session, a.Options);
        }
    }
    TCellText text;
    const TSectionTimes* sessionBest = sectionAt(OptimalLap, k);
    if (t > 0 && sessionBest && sessionBest->SectionTime >= t)
        text.append(u"**");
    // The reference car shows its own time or speed between angle brackets, with any "**" standing
    // before them.
    if (v == t) {
        text.append(u'<');
        text.append(value.view());
        text.append(u'>');
    } else {
        text.append(value.view());
    }
    return finish(cell, text);
}

} // namespace

bool WriteSectionTimeCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    const int32_t k = a.Number;
    const TSectionTimes* time = nullptr;
    // The lap in progress comes first; until it has a time for this section, the one from lap
    // number Laps is shown. Lap numbers index LapTimes directly, and lapAt turns those outside the
    // array into null.
    for (int64_t lapNumber : {int64_t(c.CurrentLapNumber), int64_t(c.Laps)}) {
        const TLapTimes* lap = lapAt(c, lapNumber);
        const TSectionTimes* s = lap ? sectionAt(*lap, k) : nullptr;
        if (s && s->SectionTime >= 1) {
            time = s;
            break;
        }
    }
    if (!time)
        return finish(cell, QStringView());
    TCellText t;
    appendSectionPrefix(t, c, k, *time);
    appendSectionValue(t, k, time->SectionTime, a);
    return finish(cell, t);
}

// The time comes from the car's best lap, so it can be slower than the car's best in the section
// and may then carry a flag letter.
bool WriteBestLapSectionCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeBestSection(cell, c, a, c.BestLap);
}

// The value is the car's own best by definition, so appendSectionPrefix compares it with itself:
// the cell gets "**" or "*", never a flag letter.
bool WriteBestSectionCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeBestSection(cell, c, a, c.OptimalLap);
}

// Both cars are compared by the sections of their best laps, even where either was faster on
// another lap.
bool WriteBestLapSectionDeltaCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeSectionDelta(cell, c, a, true);
}

// Both cars are compared by their best times in the section, whichever laps those came from.
bool WriteBestSectionDeltaCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs& a)
{
    return writeSectionDelta(cell, c, a, false);
}

bool WriteCurrentSectionCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const TSectionData* s = trackSection(c.Telemetry.SectionIndex);
    // A telemetry index outside the track's sections is shown as "N/A".
    if (!s)
        return finish(cell, u"N/A");
    if (c.Telemetry.LastLine == s->StartLine)
        return finish(cell, s->Name);
    // The last line crossed is not where this section starts.
    TCellText t;
    // A section named S2 reads "?S2?", telling the viewer that its position is uncertain.
    t.append(u'?');
    t.append(s->Name);
    t.append(u'?');
    return finish(cell, t);
}

bool WriteLastLineCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    return finish(cell, c.Telemetry.LastLine);
}

// The cell arguments are ignored: the resolution comes from the display session and the units from
// the live session.
bool WriteSectionSpeedCell(TGridCell& cell, const TCompetitorInfo& c, const TCellArgs&)
{
    const int32_t k = c.Telemetry.SectionIndex;
    const TSectionData* section = trackSection(k);
    const double length = section ? section->Length : 0;
    const double res = ResolutionOf(DisplaySessionInfo);
    const bool metric = LiveSessionInfo.Metric;
    auto speedText = [&](TCellText& t, int32_t ticks) {
        // Ticks / 1000 / res gives seconds. Half a mile in 9000 ticks at resolution 1 is 0.5 *
        // 3600 / 9 = 200 mph, or 321.869 in metric units. Both uses below pass at least 1 tick, so
        // the time is never zero.
        const double mph = length * 3600.0 / (double(ticks) / 1000.0 / res);
        t.appendFixed(metric ? mph * 1.609344 : mph, 3);
    };
    TCellText t;
    const int32_t current = sectionTimeOf(c.CurrentLap, k);
    if (current >= 1) {
        speedText(t, current);
        return finish(cell, t);
    }
    // DefaultLap supplies the expected time when the current lap has none for this section yet.
    const int32_t expected = sectionTimeOf(DefaultLap, k);
    if (expected >= 1) {
        // An estimate from the section's expected time.
        t.append(u'~');
        speedText(t, expected);
        return finish(cell, t);
    }
    return finish(cell, u"N/A");
}
