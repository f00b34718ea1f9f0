#include "model/Crossings.h"

#include "model/LapApply.h"
#include "model/Registry.h"
#include "model/SectionBests.h"
#include "model/SectionColumn.h"
#include "model/SessionDatabase.h"
#include "model/Stints.h"
#include "model/TextCompare.h"

#include <QLatin1StringView>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// A value of the crossing that does not fit the field it goes to.
struct CrossingRangeError {
    const char* field;
};

int32_t narrow(int64_t value, const char* field)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw CrossingRangeError{field};
    return int32_t(value);
}

int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// One day in ticks: a passage over midnight adds it to a negative difference.
int64_t ticksPerDay()
{
    return int64_t(86400000) * resolution();
}

// A crossing mostly writes the texts a lap section already holds (often the
// same string, shared): assigning an equal text again would cost two atomic
// reference-count updates for nothing.
void assignText(QString& target, const QString& text)
{
    if (target.size() != text.size() || target.isNull() != text.isNull() || !lv::sameText(target, text))
        target = text;
}

void growSections(DynArray<TSectionTimes>& sections, int32_t length)
{
    if (sections.length() < length)
        sections.setLength(length);
}

// Grows a session lap's sections; a new element is named after its section.
void growNamedSections(TLapTimes& lap, int32_t length)
{
    const int32_t from = lap.Sections.length();
    if (from >= length)
        return;
    lap.Sections.setLength(length);
    for (int32_t j = from; j < length && j < LiveTrackData.Sections.length(); ++j)
        lap.Sections[j].SectionName = LiveTrackData.Sections[j].Name;
}

int32_t sectionTime(int32_t exitTime, int32_t entryTime)
{
    int64_t t = int64_t(exitTime) - entryTime;
    if (t < 0)
        t += ticksPerDay();
    return narrow(t, "SectionTime");
}

bool isOptimalSection(const TSectionData& section)
{
    return lv::hasChar(section.SectionType, u'S') && !lv::hasChar(section.SectionType, u'P');
}

// The sum of the car's best times over the optimal-lap sections; with
// allOrNothing a section without a best makes the sum 0.
int64_t optimalLapTime(const TCompetitorInfo& c, bool allOrNothing)
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const DynArray<TSectionTimes>& bests = c.OptimalLap.Sections;
    int64_t sum = 0;
    for (int32_t j = 0; j < sections.length(); ++j) {
        if (!isOptimalSection(sections[j]))
            continue;
        const int32_t best = j < bests.length() ? bests[j].SectionTime : 0;
        if (allOrNothing && best < 1)
            return 0;
        sum += best;
    }
    return sum;
}

bool isTrackOrActive(const QString& status)
{
    return lv::sameText(status, QLatin1StringView("T")) || lv::sameText(status, QLatin1StringView("Active"));
}

const TSectionTimes* sectionOfLap(const TCompetitorInfo& c, int32_t lap, int32_t i)
{
    return SectionColumn(c, i).at(lap);
}

bool sectionLogOpen()
{
    return LogToDatabase && tblSectionLog && tblSectionLog->isActive();
}

void writeCommonColumns(lv::Table& t, const int* n, const TCompetitorInfo& c, const TSectionTimes& s)
{
    t.setInt(n[sSectionTime], s.SectionTime);
    t.setText(n[sStatus], s.Status);
    t.setText(n[sLapStatus], c.LapStatus);
    t.setText(n[sTireType], c.TireType);
    t.setBool(n[sOT_Status], c.OT_Status);
    t.setDouble(n[sBrake], c.Telemetry.LapBrakeTime);
    t.setDouble(n[sThrottle], c.Telemetry.LapThrottleTime);
}

bool writeIdentityColumns(lv::Table& t, const int* n, const TCompetitorInfo& c, const TSectionData& section)
{
    return t.setText(n[sSessionCode], LiveSessionInfo.SessionCode) && t.setText(n[sNumber], c.CarNumber)
        && t.setText(n[sDriver], c.DriverName) && t.setInt(n[sTransponderID], c.TransponderID)
        && t.setText(n[sSection], section.Name);
}

// A new section-log row naming the session, car and section, its columns in `n`;
// null when the log is shut or the row could not be begun.
lv::Table* beginSectionRow(const TCompetitorInfo& c, const TSectionData& section, const int*& n)
{
    if (!sectionLogOpen())
        return nullptr;
    lv::Table& t = *tblSectionLog;
    if (!t.append())
        return nullptr;
    n = SectionLogColumns(t);
    if (!writeIdentityColumns(t, n, c, section)) {
        t.cancel();
        return nullptr;
    }
    return &t;
}

void postSectionRow(lv::Table& t)
{
    if (!t.post())
        t.cancel();
}

// Row X: written at the exit of a section.
void writeExitRow(const TCompetitorInfo& c, const TCrossingInfo& x, const TSectionData& section,
                  const TSectionTimes& s, int32_t k)
{
    const int* n = nullptr;
    lv::Table* row = beginSectionRow(c, section, n);
    if (!row)
        return;
    lv::Table& t = *row;
    int64_t elapsed = x.TOD - LiveSessionInfo.StartTime;
    if (elapsed < 0)
        elapsed += ticksPerDay();
    t.setInt(n[sElapsedTime], elapsed);
    t.setInt(n[sTOD], x.TOD);
    writeCommonColumns(t, n, c, s);
    t.setInt(n[sLap], k);
    t.setText(n[sTrackStatus], x.TrackStatus);
    t.setInt(n[sGapOnTrack], x.TimeToLine);
    t.setText(n[sPriorCar], x.PriorCar);
    postSectionRow(t);
}

// Row E: written at an entry that finds the exit already known.
void writeEntryRow(const TCompetitorInfo& c, const TCrossingInfo& x, const TSectionData& section,
                   const TSectionTimes& s, int32_t lap)
{
    const int* n = nullptr;
    lv::Table* row = beginSectionRow(c, section, n);
    if (!row)
        return;
    lv::Table& t = *row;
    const TSessionInfo& session = LiveSessionInfo;
    if (session.StartDateTime > 0)
        t.setInt(n[sElapsedTime],
                 int64_t(std::trunc((x.CrossingDateTime - session.StartDateTime) * double(ticksPerDay()))));
    if (c.Telemetry.TOD < 2147483647.0)
        t.setDouble(n[sTOD], c.Telemetry.TOD);
    writeCommonColumns(t, n, c, s);
    t.setInt(n[sLap], lap);
    t.setText(n[sTrackStatus], session.TrackStatus);
    t.setInt(n[sGapOnTrack], c.GapOnTrack);
    t.setText(n[sPriorCar], c.PriorCar);
    postSectionRow(t);
}

// The car's stored best of section i, read without marking it written.
int32_t storedBest(const TCompetitorInfo& c, int32_t i)
{
    const DynArray<TSectionTimes>& bests = c.OptimalLap.Sections;
    return i < bests.length() ? bests[i].SectionTime : 0;
}

// Tells the kept section bests, when it goes, that a crossing wrote lap `lap`
// of section i and what the car's stored best was before (see
// NoteSectionWritten), however the crossing ends.
struct TNoteWhenDone {
    const TCompetitorInfo& c;
    int32_t i;
    int32_t lap;
    int32_t before;

    TNoteWhenDone(const TCompetitorInfo& competitor, int32_t section, int32_t lapIndex, int32_t stored)
        : c(competitor), i(section), lap(lapIndex), before(stored)
    {
    }
    TNoteWhenDone(const TNoteWhenDone&) = delete;
    TNoteWhenDone& operator=(const TNoteWhenDone&) = delete;
    ~TNoteWhenDone() { NoteSectionWritten(c, i, lap, before); }
};

void updateBestSection(TCompetitorInfo& c, int32_t n, int32_t i)
{
    const TSectionTimes* s = sectionOfLap(c, n, i);
    if (!s || s->SectionTime < 1 || !lv::beginsWithOneOf(s->TrackStatus, "GKWY"))
        return;
    growSections(c.OptimalLap.Sections, i + 1);
    TSectionTimes& best = c.OptimalLap.Sections[i];
    if (best.SectionTime != 0 && s->SectionTime >= best.SectionTime)
        return;
    best.SectionName = c.CarNumber;
    best.ElapsedTime = s->ElapsedTime;
    best.TOD = s->TOD;
    best.SectionTime = s->SectionTime;
    best.Lap = s->Lap;
    best.Status = s->Status;
    best.TrackStatus = s->TrackStatus;
    c.OptimalLap.LapTime = optimalLapTime(c, true);
}

} // namespace

namespace {

bool isFlag(const QString& status, QLatin1StringView letter, QLatin1StringView word, bool words)
{
    return lv::sameText(status, letter) || (words && lv::sameText(status, word));
}

bool isGreenFlag(const QString& status, const TSectionAverageRules& rules)
{
    return isFlag(status, QLatin1StringView("G"), QLatin1StringView("GREEN"), rules.FlagWords);
}

bool isOvalQualifying()
{
    return LiveTrackData.IsOval && lv::sameText(LiveSessionInfo.RunType, QLatin1StringView("Q"));
}

// A lap whose entry of the section counts for the green average (before the
// filter against the rolling time) or, with caution, for the reference.
bool countsForAverage(const TSectionTimes* s, bool caution, const TSectionAverageRules& rules, bool ovalQualifying)
{
    if (!s || s->SectionTime < 1 || (rules.MaxSectionTime > 0 && s->SectionTime >= rules.MaxSectionTime))
        return false;
    if (caution) {
        const bool status = rules.CautionCountsActive ? isTrackOrActive(s->Status)
                                                      : lv::sameText(s->Status, QLatin1StringView("T"));
        return status && isFlag(s->TrackStatus, QLatin1StringView("Y"), QLatin1StringView("YELLOW"), rules.FlagWords);
    }
    return isTrackOrActive(s->Status)
        && (isGreenFlag(s->TrackStatus, rules) || (ovalQualifying && !s->TrackStatus.isEmpty()));
}

// Grows a session lap's sections to i + 1; new elements are named after
// their sections, or only element i after `name` when one is given.
void growAveragedLap(TLapTimes& lap, int32_t i, const QString* name)
{
    if (!name) {
        growNamedSections(lap, i + 1);
    } else if (lap.Sections.length() < i + 1) {
        lap.Sections.setLength(i + 1);
        lap.Sections[i].SectionName = *name;
    }
}

// The car's current lap and the default lap take a section's average time.
void putSectionAverage(TCompetitorInfo& c, int32_t i, int32_t avg, const TSectionAverageRules& rules)
{
    growSections(c.CurrentLap.Sections, i + 1);
    c.CurrentLap.Sections[i].SectionTime = avg;
    c.CurrentLap.Sections[i].Lap = c.Laps + 1;
    c.CurrentLap.Lap = c.Laps + 1;
    growAveragedLap(DefaultLap, i, rules.EntryName);
    if (!rules.DefaultLapKeepsFirst || DefaultLap.Sections[i].SectionTime == 0)
        DefaultLap.Sections[i].SectionTime = avg;
}

// The lap arrays' write-mark reader of the section averages' floors.
constexpr int32_t kAverageFloorsReader = 2;
static_assert(kAverageFloorsReader < DynArray<TLapTimes>::kWriteMarkReaders);

// The walks back over a car's laps for the averages find nothing to count
// in a section whose laps seldom count (a pit section's passages never do):
// each such walk reads every lap of a long race again. What the walks found
// is kept: for each section and walk, the floor below which no lap counts.
// The floors hold while no lap under them is written; the laps' write mark
// tells the lowest lap written since the car's last walk, and floors above it
// come down to it. The floors are kept by the laps' storage, which every copy
// of the car shares. They are kept for one set of rules only (the crossings').
struct AverageFloors {
    uint64_t take = 0;
    std::vector<std::array<int32_t, 2>> floors; // [section]: {green, caution}
};

std::unordered_map<const void*, AverageFloors>& averageFloors()
{
    static std::unordered_map<const void*, AverageFloors> kept;
    return kept;
}

// The car's floor of section i for the walk, brought down to its laps'
// writes since the last walk; none (a walk from lap 1) when the car has no laps.
int32_t* floorOf(TCompetitorInfo& c, int32_t i, bool caution)
{
    const DynArray<TLapTimes>::WriteMark mark = c.LapTimes.takeWriteMark(kAverageFloorsReader);
    if (!mark.storage || i < 0)
        return nullptr;
    auto& kept = averageFloors();
    // Storages of cars long gone leave their floors behind: dropped now and then.
    if (kept.size() > size_t(4 * LiveCompetitors.length() + 64) && !kept.count(mark.storage))
        kept.clear();
    AverageFloors& car = kept[mark.storage];
    const bool known = car.take != 0 && mark.take == car.take + 1;
    car.take = mark.take;
    for (auto& f : car.floors) {
        for (int32_t& floor : f)
            floor = known ? std::min(floor, mark.lowest) : 0;
    }
    if (car.floors.size() <= size_t(i))
        car.floors.resize(size_t(i) + 1, {0, 0});
    return &car.floors[size_t(i)][caution ? 1 : 0];
}

// Walks the laps of the column from m down to the floor (or lap 1) while
// fewer than `wanted` count; `take` says whether a counting lap is added. The
// floor rises to the lowest counting lap when the walk got to the bottom.
template <class Counts, class Take>
void walkForAverage(const SectionColumn& column, int32_t m, int32_t wanted, int32_t* floor, Counts counts, Take take)
{
    const int32_t bottom = std::max(1, floor ? *floor : 1);
    int32_t count = 0;
    int32_t lowest = 0;
    for (int32_t n = m; n >= bottom && count < wanted; --n) {
        const TSectionTimes* s = column.at(n);
        if (!counts(s))
            continue;
        lowest = n;
        if (take(*s))
            ++count;
    }
    if (floor && count < wanted)
        *floor = lowest != 0 ? lowest : std::max(bottom, m + 1);
}

void updateSectionAverage(TCompetitorInfo& c, int32_t i, int32_t m, const TSectionAverageRules& rules, bool floors)
{
    const bool ovalQualifying = rules.OvalQualifyingAnyFlag && isOvalQualifying();
    const TSectionTimes* latest = SectionColumn(c, i).at(m);
    const bool green = latest && (isGreenFlag(latest->TrackStatus, rules) || ovalQualifying);
    if (!green && i < ReferenceLap.Sections.length() && ReferenceLap.Sections[i].SectionTime != 0 && c.Rank != 1)
        return;
    // Taken before the column: taking the mark writes nothing of the laps.
    int32_t* floor = floors ? floorOf(c, i, !green) : nullptr;
    const SectionColumn column(c, i);
    const auto counts = [&](const TSectionTimes* s) { return countsForAverage(s, !green, rules, ovalQualifying); };
    int64_t sum = 0;
    int32_t count = 0;
    if (green) {
        const int32_t rolling = i < c.CurrentLap.Sections.length() ? c.CurrentLap.Sections[i].SectionTime : 0;
        walkForAverage(column, m, LapsToAverage, floor, counts, [&](const TSectionTimes& s) {
            if (rules.OutlierFactor > 0 && rolling != 0 && !(double(s.SectionTime) < rules.OutlierFactor * rolling))
                return false;
            sum += s.SectionTime;
            ++count;
            return true;
        });
        if (count == 0)
            return;
        putSectionAverage(c, i, int32_t(sum / count), rules);
        return;
    }
    walkForAverage(column, m, ReferenceLapCount, floor, counts, [&](const TSectionTimes& s) {
        sum += s.SectionTime;
        ++count;
        return true;
    });
    if (count == 0)
        return;
    growAveragedLap(ReferenceLap, i, rules.EntryName);
    ReferenceLap.Sections[i].SectionTime = int32_t(sum / count);
}

// The lap whose section i a crossing's averages start from: a section that
// ends at the control line was timed in the lap just completed.
int32_t averagedLap(const TCompetitorInfo& c, int32_t i)
{
    const TSectionData& section = LiveTrackData.Sections[i];
    return lv::sameText(section.EndLine, LiveTrackData.ControlLine) ? c.Laps : c.Laps + 1;
}

} // namespace

const TSectionAverageRules& CrossingAverageRules()
{
    // A crossing's section times come from the car's own line passages: an
    // outlier (a slow lap) is left out against the rolling time, and the
    // default lap follows every new average.
    static const TSectionAverageRules rules {
        .FlagWords = false,
        .OvalQualifyingAnyFlag = false,
        .MaxSectionTime = 0,
        .OutlierFactor = 1.5,
        .CautionCountsActive = true,
        .DefaultLapKeepsFirst = false,
        .EntryName = nullptr,
    };
    return rules;
}

void UpdateSectionAverage(TCompetitorInfo& c, int32_t i, int32_t lap, const TSectionAverageRules& rules)
{
    updateSectionAverage(c, i, lap, rules, false);
}

void UpdateSectionAverages(TCompetitorInfo& c, int32_t i)
{
    updateSectionAverage(c, i, averagedLap(c, i), CrossingAverageRules(), true);
}

void UpdateSectionAveragesPlain(TCompetitorInfo& c, int32_t i)
{
    updateSectionAverage(c, i, averagedLap(c, i), CrossingAverageRules(), false);
}

namespace {

void enterSection(TCompetitorInfo& c, const TCrossingInfo& x, int32_t L, int32_t i)
{
    const TSectionData& section = LiveTrackData.Sections[i];
    const TSessionInfo& session = LiveSessionInfo;
    TSectionTimes& s = c.LapTimes[L].Sections[i];
    if (s.EntryTime > 0)
        return;
    s.Lap = L;
    assignText(s.SectionName, section.Name);
    s.EntryTime = narrow(x.TOD, "EntryTime");
    s.OTRemain = x.OTRemain;
    s.OTUsed = 0;
    s.SectionRank = x.TrackPosition;
    if (s.TOD == 0)
        s.TOD = x.TOD;

    if (session.ElapsedSeconds > 0 && lv::beginsWithOneOf(x.TrackStatus, "GRY")
        && lv::sameText(section.Name, PitLaneLine)) {
        DynArray<TSectionTimes>& passages = c.SectionTimes;
        int32_t p = -1;
        for (int32_t j = 0; j < passages.length(); ++j) {
            if (passages[j].Lap == L) {
                p = j;
                break;
            }
        }
        if (p < 0) {
            p = passages.append(TSectionTimes{});
            c.PitStops = passages.length();
        }
        TSectionTimes& passage = passages[p];
        passage.Lap = L;
        passage.SectionName = s.SectionName;
        passage.EntryTime = narrow(x.TOD, "EntryTime");
        passage.EntryDateTime = x.CrossingDateTime;
        passage.TrackStatus = x.TrackStatus;
        passage.GapOnTrack = narrow(x.TimeToLine, "GapOnTrack");
        passage.PriorCar = x.PriorCar;
    }

    // The exit was filed first (lap 0): the section completes now.
    if (s.ExitTime > x.TOD) {
        s.SectionTime = sectionTime(s.ExitTime, s.EntryTime);
        writeEntryRow(c, x, section, s, L);
        const int32_t before = storedBest(c, i);
        if (L > 0)
            updateBestSection(c, L, i);
        NoteSectionWritten(c, i, L, before);
        UpdateSessionBestSection(c, i);
    }
}

void pitLaneExit(TCompetitorInfo& c, const TCrossingInfo& x, const TSectionData& section, int32_t k, int32_t i)
{
    const TSessionInfo& session = LiveSessionInfo;
    DynArray<TSectionTimes>& passages = c.SectionTimes;
    if (passages.isEmpty()
        || (passages.last().SectionTime >= 1 && passages.last().ElapsedTime < x.ElapsedTime))
        passages.append(TSectionTimes{});
    c.PitStops = passages.length();
    int32_t p = passages.length() - 1;
    while (p >= 0 && passages[p].Lap > k)
        --p;
    if (p < 0)
        return;

    const TSectionTimes& s = c.LapTimes[k].Sections[i];
    TSectionTimes& passage = passages[p];
    passage.SectionName = section.Name;
    passage.ElapsedTime = narrow(x.ElapsedTime, "ElapsedTime");
    passage.TOD = x.TOD;
    passage.ExitTime = narrow(x.TOD, "ExitTime");
    passage.ExitDateTime = x.CrossingDateTime;
    passage.GapOnTrack = narrow(x.TimeToLine, "GapOnTrack");
    passage.PriorCar = x.PriorCar;
    if (s.EntryTime < passage.ExitTime) {
        passage.SectionTime = passage.ExitTime - s.EntryTime;
    } else if (passage.ExitDateTime > passage.EntryDateTime) {
        const double t = std::trunc((passage.ExitDateTime - passage.EntryDateTime) * double(ticksPerDay()));
        passage.SectionTime = t > session.ElapsedSeconds * 1000.0 * resolution()
            ? 0
            : narrow(int64_t(t), "SectionTime");
    }
    if (passage.Lap == 0)
        passage.Lap = k;
    passage.Status = x.CrossingStatus;
    if (passage.TrackStatus.isEmpty())
        passage.TrackStatus = x.TrackStatus;

    // A stop under red longer than a pit stop takes on no fuel count.
    TLapTimes& lap = c.LapTimes[k];
    if (lv::sameText(s.TrackStatus, QLatin1StringView("R")) && s.SectionTime > PitMinimumTime && lap.FuelUsedSincePit > 0)
        lap.FuelUsedSincePit = 0;
    if (k > c.LastPitLap)
        c.LastPitLap = k;
}

void exitSection(TCompetitorInfo& c, const TCrossingInfo& x, int32_t L, int32_t i)
{
    const TSectionData& section = LiveTrackData.Sections[i];
    const TSessionInfo& session = LiveSessionInfo;

    // The latest lap up to L in which the section was entered, else lap 0.
    int32_t k = L;
    const SectionColumn column(c, i);
    while (k >= 1) {
        const TSectionTimes* s = column.at(k);
        if (s && s->EntryTime != 0)
            break;
        --k;
    }
    if (k < 0)
        return;
    if (c.LapTimes.length() < k + 1)
        c.LapTimes.setLength(k + 1);
    growSections(c.LapTimes[k].Sections, i + 1);

    std::optional<TNoteWhenDone> note;
    {
        TSectionTimes& s = c.LapTimes[k].Sections[i];
        if (s.ExitTime != 0) {
            if (s.ElapsedTime == 0 && x.ElapsedTime > 0)
                s.ElapsedTime = narrow(x.ElapsedTime, "ElapsedTime");
            return;
        }
        // Told once the exit is done, or stopped part way by a value out of range.
        note.emplace(c, i, k, storedBest(c, i));
        assignText(s.SectionName, section.Name);
        s.Lap = k;
        s.ExitTime = narrow(x.TOD, "ExitTime");
        if (x.ElapsedTime > 0)
            s.ElapsedTime = narrow(x.ElapsedTime, "ElapsedTime");
        if (s.TOD == 0)
            s.TOD = x.TOD;
        s.GapOnTrack = narrow(x.TimeToLine, "GapOnTrack");
        assignText(s.TrackStatus, x.TrackStatus);
        assignText(s.Status, x.CrossingStatus);
        if (s.OTRemain > 0 && x.OTRemain < s.OTRemain)
            s.OTUsed = PushToPassUsed(s.OTRemain, x.OTRemain);
        s.OTRemain = x.OTRemain;
        s.SectionRank = x.TrackPosition;

        if (k > 1 && s.EntryTime < 1) {
            s.SectionTime = 0;
            UpdateSectionAverages(c, i);
            return;
        }
        // On laps 0 and 1 a missing entry counts as 0.
        s.SectionTime = sectionTime(s.ExitTime, s.EntryTime);
    }

    if (session.ElapsedSeconds > 0 && lv::beginsWithOneOf(session.TrackStatus, "GRY")
        && lv::sameText(section.Name, PitLaneLine))
        pitLaneExit(c, x, section, k, i);

    UpdateRollingSectionTime(c, i);
    writeExitRow(c, x, section, c.LapTimes[k].Sections[i], k);
    if (k > 0)
        updateBestSection(c, k, i);
    UpdateSessionBestSection(c, i);
    UpdateSectionAverages(c, i);
}

void stintLines(TCompetitorInfo& c, const TCrossingInfo& x)
{
    const bool carFinished = lv::sameText(c.TrackStatus, QLatin1StringView("K"))
        || lv::sameText(c.TrackStatus, QLatin1StringView("C"));
    if (lv::sameText(x.TimeLine, LiveTrackData.ControlLine))
        UpdateRunningStint(c);
    if (!carFinished && lv::sameText(x.TimeLine, PitInLine))
        EndStint(c, narrow(x.ElapsedTime, "ElapsedTime"), x.Lap, -1.0, -1, -1);
    if (!carFinished && lv::sameText(x.TimeLine, PitOutLine) && !lv::sameText(x.TrackStatus, QLatin1StringView("K"))) {
        if (c.Stints.isEmpty() || c.Stints.last().EndTime > 0 || !lv::sameText(c.Status, QLatin1StringView("Active"))) {
            StartStint(c, narrow(x.ElapsedTime, "ElapsedTime"), x.Lap, -1.0, -1);
        } else if (c.Stints.last().StartLap == x.Lap) {
            TStint& s = c.Stints.last();
            s.StartTime = narrow(x.ElapsedTime, "ElapsedTime");
            s.StartLap = x.Lap;
            // The start carries the crossing's date like the other stint times.
            double date = 0;
            if (x.CrossingDateTime > 0)
                date = std::floor(x.CrossingDateTime);
            else if (LiveSessionInfo.StartDateTime > 0)
                date = std::floor(LiveSessionInfo.StartDateTime);
            s.StartTOD = date + double(x.TOD) / double(ticksPerDay());
            UpdateRunningStint(c);
        }
    }
}

// The sections a crossing enters or leaves, in track order; a line that
// starts or ends more of them than there is room for is walked as before.
struct TTouchedSections {
    static constexpr int32_t kRoom = 16;
    int32_t count = 0;
    int32_t index[kRoom];
    bool entered[kRoom];
    bool overflow = false;

    bool full() const { return overflow; }
    void add(int32_t i, bool starts)
    {
        if (count == kRoom) {
            overflow = true;
            return;
        }
        index[count] = i;
        entered[count] = starts;
        ++count;
    }
};

// Laps before the one being timed whose entries of a section left are read by
// the rolling and green averages (the latest lap with a time, then back until
// enough laps count).
constexpr int32_t kAveragedLapsFetched = 4;

void prefetchEntry(const DynArray<TSectionTimes>& list, int32_t i)
{
    const TSectionTimes* d = list.data();
    if (d && i < list.length()) {
        __builtin_prefetch(&d[i].SectionTime);
        __builtin_prefetch(&d[i].TrackStatus);
    }
}

// Asks the processor for the section entries a crossing on lap L reads: each
// section's entry of the lap, and for a section left, its entries of the laps
// before, the car's rolling and best entries. Each lap's entry is reached
// through the lap's row and its list: the rows are asked for first, so that
// the lists of several laps are fetched side by side instead of one after
// the other. Reads nothing that is used.
void prefetchCrossingSections(const TCompetitorInfo& c, int32_t L, const TTouchedSections& touched)
{
    const DynArray<TLapTimes>& laps = c.LapTimes;
    const TLapTimes* rows = laps.data();
    const int32_t count = laps.length();
    if (!rows || L >= count)
        return;
    bool leaves = false;
    for (int32_t k = 0; k < touched.count; ++k)
        leaves = leaves || !touched.entered[k];
    const int32_t from = leaves ? std::max(0, L - kAveragedLapsFetched) : L;
    for (int32_t m = from; m <= L; ++m) {
        __builtin_prefetch(&rows[m].Sections);
        __builtin_prefetch(&rows[m].LapStatus);
    }
    for (int32_t k = 0; k < touched.count; ++k) {
        const int32_t i = touched.index[k];
        if (touched.entered[k]) {
            prefetchEntry(rows[L].Sections, i);
            continue;
        }
        for (int32_t m = L; m >= from; --m)
            prefetchEntry(rows[m].Sections, i);
        prefetchEntry(c.CurrentLap.Sections, i);
        prefetchEntry(c.OptimalLap.Sections, i);
    }
}

void processCrossing(TCompetitorInfo& c, const TCrossingInfo& x)
{
    const TTrackData& track = LiveTrackData;
    const int32_t sections = track.Sections.length();
    const int32_t lines = track.TimeLines.length();

    // 1. Preparation.
    growSections(c.OptimalLap.Sections, sections);
    growSections(OptimalLap.Sections, sections);
    const int32_t L = LiveSessionInfo.ElapsedSeconds > 0 ? c.CurrentLapNumber : c.Laps;
    if (L < 0 || L > MaxLapIndex)
        throw CrossingRangeError{"Lap"};
    if (L < c.LapTimes.length()) {
        TLapTimes& lap = c.LapTimes[L];
        growSections(lap.Sections, sections);
        if (lap.Crossings.length() < lines)
            lap.Crossings.setLength(lines);
    } else {
        c.LapTimes.setLength(L + 1);
        c.LapTimes[L].Sections.setLength(sections);
        c.LapTimes[L].Crossings.setLength(lines);
    }

    // 2 - 4. Entries and exits.
    if (!x.TimeLine.isEmpty()) {
        // The sections the line starts or ends are found first, so that what
        // their entries and exits read can be asked for all at once (entering
        // or leaving a section changes neither the track nor the crossing).
        // Most sections neither start nor end at the line: the lines are
        // compared first, the "LAP" name only for a section that does.
        // 1: the line starts section i, 0: it ends it, -1: neither (or "LAP").
        const auto touches = [&](int32_t i) {
            const TSectionData& section = track.Sections[i];
            const bool starts = lv::sameText(x.TimeLine, section.StartLine);
            if (!starts && !lv::sameText(x.TimeLine, section.EndLine))
                return -1;
            if (lv::sameText(section.Name, QLatin1StringView("LAP")))
                return -1;
            return starts ? 1 : 0;
        };
        TTouchedSections touched;
        for (int32_t i = 0; i < sections && !touched.full(); ++i)
            if (const int t = touches(i); t >= 0)
                touched.add(i, t == 1);
        if (!touched.full()) {
            prefetchCrossingSections(c, L, touched);
            for (int32_t k = 0; k < touched.count; ++k) {
                if (touched.entered[k])
                    enterSection(c, x, L, touched.index[k]);
                else
                    exitSection(c, x, L, touched.index[k]);
            }
        } else {
            for (int32_t i = 0; i < sections; ++i) {
                const int t = touches(i);
                if (t == 1)
                    enterSection(c, x, L, i);
                else if (t == 0)
                    exitSection(c, x, L, i);
            }
        }
    }

    // 5. Stints at the pit lines and the control line.
    stintLines(c, x);
}

bool processReporting(TCompetitorInfo& competitor, const TCrossingInfo& crossing)
{
    try {
        processCrossing(competitor, crossing);
        return true;
    } catch (const CrossingRangeError& e) {
        ErrorLog.writeLine(QStringLiteral("ProcessCrossing: car %1, %2 out of range")
                               .arg(competitor.CarNumber, QLatin1StringView(e.field)));
        return false;
    }
}

// Whether processing a crossing leaves every existing crossing where it is:
// only growing the crossings of the lap being written can move them.
bool crossingsStayInPlace(const TCompetitorInfo& c)
{
    const int32_t L = LiveSessionInfo.ElapsedSeconds > 0 ? c.CurrentLapNumber : c.Laps;
    return L < 0 || L >= c.LapTimes.length() || c.LapTimes[L].Crossings.length() >= LiveTrackData.TimeLines.length();
}

} // namespace

bool ProcessCrossing(TCompetitorInfo& competitor, TCrossingInfo crossing)
{
    return processReporting(competitor, crossing);
}

bool RebuildSectionTimes(TCompetitorInfo& c, bool rebuild)
{
    if (!rebuild) {
        const int32_t lap = c.CurrentLapNumber;
        const int32_t line = c.Telemetry.TimeLineIndex;
        if (lap < 0 || lap >= c.LapTimes.length() || line < 0 || line >= c.LapTimes[lap].Crossings.length())
            return true;
        const TCrossingInfo& stored = c.LapTimes[lap].Crossings[line];
        // The stored crossing is read in place unless processing could move it.
        return crossingsStayInPlace(c) ? processReporting(c, stored) : ProcessCrossing(c, stored);
    }

    // Every lap's section times are written again.
    ForgetSectionScans(c);
    try {
        const TTrackData& track = LiveTrackData;
        const int32_t sections = track.Sections.length();
        c.OptimalLap.Sections.setLength(sections);
        const int32_t laps = c.LapTimes.length();
        for (int32_t i = 0; i < sections; ++i) {
            const TSectionData& section = track.Sections[i];
            c.OptimalLap.Sections[i].SectionTime = 0;
            const int32_t b = GetTimeLineIndex(section.StartLine, false);
            const int32_t e = GetTimeLineIndex(section.EndLine, false);
            if (b < 0 || e < 0)
                continue;
            for (int32_t j = 0; j < laps; ++j) {
                TLapTimes& lap = c.LapTimes[j];
                const TCrossingInfo* entry = b < lap.Crossings.length() ? &lap.Crossings[b] : nullptr;
                int64_t g = entry ? entry->ElapsedTime : -1;
                // The control line that ends lap j is stored with the next lap.
                const int32_t exitLap = e == track.ControlLineIndex ? j + 1 : j;
                const TCrossingInfo* exit = exitLap < laps && e < c.LapTimes[exitLap].Crossings.length()
                    ? &c.LapTimes[exitLap].Crossings[e]
                    : nullptr;
                const int64_t l = exit ? exit->ElapsedTime : -1;
                if (l <= 0 || (g <= 0 && j != 1))
                    continue;
                // Lap 1 may lack its entry crossing: the section then counts from 0.
                if (g < 0)
                    g = 0;
                if (lap.Sections.length() != sections)
                    lap.Sections.setLength(sections);
                TSectionTimes& q = lap.Sections[i];
                q.Lap = j;
                q.SectionName = section.Name;
                q.SectionTime = l - g < 0 ? 0 : narrow(l - g, "SectionTime");
                if (q.ElapsedTime == 0)
                    q.ElapsedTime = narrow(l, "ElapsedTime");
                q.EntryTime = narrow(g, "EntryTime");
                q.EntryDateTime = entry ? entry->CrossingDateTime : 0;
                q.ExitTime = narrow(l, "ExitTime");
                q.PriorCar = exit->PriorCar;
                q.GapOnTrack = narrow(exit->TimeToLine, "GapOnTrack");
                q.TOD = exit->TOD;
                q.Status = exit->CrossingStatus;
                q.TrackStatus = exit->TrackStatus;
                q.ExitDateTime = exit->CrossingDateTime;

                // A lap without a time never replaces a real best.
                TSectionTimes& best = c.OptimalLap.Sections[i];
                if (best.SectionTime < 1 || (q.SectionTime >= 1 && q.SectionTime < best.SectionTime))
                    best = q;
            }
        }
        c.OptimalLap.LapTime = optimalLapTime(c, false);
        if (c.FastLap >= 0 && c.FastLap < laps)
            c.BestLap = std::as_const(c.LapTimes)[c.FastLap];
        return true;
    } catch (const CrossingRangeError& e) {
        ErrorLog.writeLine(QStringLiteral("RebuildSectionTimes: car %1, %2 out of range")
                               .arg(c.CarNumber, QLatin1StringView(e.field)));
        return false;
    }
}
