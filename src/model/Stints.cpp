#include "model/Stints.h"

#include "model/SessionDatabase.h"
#include "util/DateTime.h"
#include "util/Held.h"

#include <QHash>
#include <QLatin1StringView>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

int32_t resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// The car's elapsed time from its last crossing time of day.
int32_t derivedElapsed(const TCompetitorInfo& car)
{
    return lv::Held32(int64_t(car.Telemetry.LastCrossingTime) - LiveSessionInfo.StartTime
                      - LiveSessionInfo.PitWindowTime);
}

// The live stint rows; none while database logging is switched off ("Disable DB").
lv::Table* openStintsTable()
{
    return LogToDatabase && tblStints && tblStints->isActive() ? tblStints : nullptr;
}

void writeEnd(lv::Table& t, const TStint& s, const QString& className, const char* status)
{
    t.setText(u"Class", className);
    t.setInt(u"EndTime", s.EndTime);
    t.setInt(u"EndLap", s.EndLap);
    t.setDouble(u"EndTOD", s.EndTOD);
    t.setInt(u"EndRank", s.EndRank);
    t.setText(u"Status", QString::fromLatin1(status));
}

void writeStart(lv::Table& t, const TStint& s)
{
    t.setText(u"DriverName", s.DriverName);
    t.setInt(u"StartTime", s.StartTime);
    t.setInt(u"StartLap", s.StartLap);
    t.setDouble(u"StartTOD", s.StartTOD);
    t.setInt(u"StartRank", s.StartRank);
}

void writeIdentity(lv::Table& t, const TCompetitorInfo& car)
{
    t.setText(u"SessionCode", LiveSessionInfo.SessionCode);
    t.setText(u"Number", car.CarNumber);
    t.setText(u"Class", car.ClassName);
    t.setInt(u"TransponderID", car.TransponderID);
}

bool green(const QString& trackStatus)
{
    return !trackStatus.isEmpty() && trackStatus.front() == QLatin1Char('G');
}

// text == the one letter, without a call.
bool isLetter(const QString& text, char16_t letter)
{
    return text.size() == 1 && text.front() == QChar(letter);
}

} // namespace

double StintTimeOfDay(int64_t elapsedTicks)
{
    const TSessionInfo& s = LiveSessionInfo;
    const double perDay = 1000.0 * resolution() * 86400.0;
    if (s.StartDateTime > 0)
        return s.StartDateTime + double(elapsedTicks) / perDay;
    const int64_t sum = int64_t(s.StartTime) + elapsedTicks;
    if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
        return DateTimeNow();
    return double(sum) / perDay;
}

int32_t StartStint(TCompetitorInfo& car, int32_t startTime, int32_t startLap, double timeOfDay, int32_t rank)
{
    if (startLap == 0) {
        if (!car.Stints.isEmpty())
            return -1;
        if (timeOfDay < 0)
            timeOfDay = LiveSessionInfo.StartDateTime;
    }
    if (!car.Stints.isEmpty() && car.Stints.last().EndTime == 0)
        EndStint(car, startTime, startLap, timeOfDay, rank, -1);

    const int32_t index = car.Stints.append(TStint{});
    if (startTime < 0)
        startTime = derivedElapsed(car);
    if (rank < 1)
        rank = car.Rank;
    if (timeOfDay < 0)
        timeOfDay = StintTimeOfDay(startTime);
    if (startLap < 0)
        startLap = car.CurrentLapNumber;
    {
        TStint& s = car.Stints[index];
        s.StartTime = startTime;
        s.DriverName = car.DriverName;
        s.StartRank = rank;
        s.StartTOD = timeOfDay;
        s.TireType = car.TireType;
        s.StartLap = startLap;
    }
    UpdateStintTotals(car);

    if (lv::Table* t = openStintsTable()) {
        if (startLap > 0 && t->locate(u"Number;EndLap", {car.CarNumber, QVariant()})) {
            t->edit();
            t->setInt(u"EndLap", startLap);
            t->setInt(u"EndTime", startTime);
            t->setDouble(u"EndTOD", timeOfDay);
            t->setInt(u"EndRank", rank);
            t->setText(u"Status", QStringLiteral("COMPLETE"));
            t->setText(u"Class", car.ClassName);
            t->post();
            t->first();
        }
        if (!t->locate(u"Number;StartLap", {car.CarNumber, qlonglong(startLap)})) {
            const TStint& s = car.Stints[index];
            t->append();
            t->setText(u"SessionCode", LiveSessionInfo.SessionCode);
            t->setText(u"Number", car.CarNumber);
            t->setInt(u"TransponderID", car.TransponderID);
            t->setText(u"DriverName", car.DriverName);
            t->setText(u"Class", car.ClassName);
            t->setInt(u"StartTime", s.StartTime);
            t->setInt(u"StartLap", s.StartLap);
            t->setDouble(u"StartTOD", s.StartTOD);
            t->setInt(u"StartRank", s.StartRank);
            t->setText(u"Status", QStringLiteral("RUNNING"));
            t->post();
        }
    }
    return index;
}

void UpdateRunningStint(TCompetitorInfo& car, const QString& driverName, int32_t stint, int32_t startTime,
                        int32_t startLap, int32_t rank, double timeOfDay)
{
    if (stint < 0)
        stint = car.Stints.length() - 1;
    if (car.Stints.isEmpty()) {
        stint = StartStint(car, 0, 1, -1.0, -1);
        if (stint < 0)
            return;
        if (timeOfDay < 0)
            timeOfDay = LiveSessionInfo.StartDateTime;
        startTime = 0;
    } else if (startTime < 0) {
        startTime = derivedElapsed(car);
    }
    if (stint >= car.Stints.length())
        return;

    const QString name = driverName.isEmpty() ? car.DriverName : driverName;
    TStint& s = car.Stints[stint];
    if (!name.contains(QLatin1Char('/')) || s.DriverName.isEmpty())
        s.DriverName = name;
    if (s.StartTime < 0)
        s.StartTime = startTime;
    const int32_t keyLap = s.StartLap;
    if (startLap >= 0)
        s.StartLap = startLap;
    if (rank > 0)
        s.StartRank = rank;
    if (timeOfDay > 0)
        s.StartTOD = timeOfDay;
    s.TireType = car.TireType;
    UpdateStintTotals(car);

    lv::Table* t = openStintsTable();
    if (!t)
        return;
    const TStint& st = car.Stints[stint];
    const bool chequered = car.TrackStatus == QLatin1StringView("K");
    bool editing = false;
    if (t->locate(u"Number;StartLap;EndLap", {car.CarNumber, qlonglong(keyLap), QVariant()})) {
        editing = t->edit();
    } else if (!chequered && t->locate(u"Number;StartLap", {car.CarNumber, qlonglong(keyLap)})) {
        editing = t->edit();
        t->setNull(u"EndTime");
        t->setNull(u"EndLap");
        t->setNull(u"EndTOD");
        t->setNull(u"EndRank");
    } else if (!chequered) {
        t->append();
        t->setText(u"SessionCode", LiveSessionInfo.SessionCode);
        t->setText(u"Number", car.CarNumber);
        t->setText(u"Class", car.ClassName);
        t->setInt(u"TransponderID", car.TransponderID);
    } else {
        return;
    }
    writeStart(*t, st);
    t->setText(u"Class", car.ClassName);
    t->setText(u"Status", QStringLiteral("RUNNING"));
    if (editing)
        t->setInt(u"TransponderID", st.TransponderID > 0 ? st.TransponderID : car.TransponderID);
    t->post();
}

void EndStint(TCompetitorInfo& car, int32_t endTime, int32_t endLap, double timeOfDay, int32_t rank, int32_t stint)
{
    const TSessionInfo& session = LiveSessionInfo;
    if (endTime < 0)
        endTime = derivedElapsed(car);
    const double duration = session.SessionDuration;
    if (duration > 0 && double(endTime) / resolution() / 1000.0 > duration) {
        endTime = lv::Held32(std::llround(duration * resolution() * 1000.0));
        timeOfDay = session.StartDateTime + duration / 86400.0;
    }
    if (stint < 0)
        stint = car.Stints.length() - 1;
    if (endLap < 0)
        endLap = car.CurrentLapNumber;
    // The end carries the session's date like the start does.
    if (timeOfDay < 0)
        timeOfDay = StintTimeOfDay(endTime);
    if (rank < 1)
        rank = car.Rank;
    if (car.Stints.isEmpty())
        stint = car.Stints.append(TStint{});
    if (stint >= car.Stints.length())
        return;

    {
        TStint& s = car.Stints[stint];
        if (endLap < s.StartLap)
            s.StartLap = endLap;
        if (endTime < s.StartTime)
            return;
        s.EndLap = endLap;
        s.EndTime = endTime;
        s.EndTOD = timeOfDay;
        s.EndRank = rank;
        if (endLap <= car.CurrentLapNumber) {
            s.TireType = car.TireType;
        } else if (s.TireType.isEmpty() && endLap < car.LapTimes.length()) {
            if (!car.LapTimes[endLap].TireType.isEmpty())
                s.TireType = car.LapTimes[endLap].TireType;
            else if (endLap >= 1 && !car.LapTimes[endLap - 1].TireType.isEmpty())
                s.TireType = car.LapTimes[endLap - 1].TireType;
        }
    }
    UpdateStintTotals(car);

    lv::Table* t = openStintsTable();
    if (!t)
        return;
    const TStint& s = car.Stints[stint];
    bool close = false;
    if (t->locate(u"Number;StartLap;EndLap", {car.CarNumber, qlonglong(s.StartLap), QVariant()})) {
        close = true;
    } else if (t->locate(u"Number;StartLap", {car.CarNumber, qlonglong(s.StartLap)})) {
        close = car.Status == QLatin1StringView("Active")
            || (!t->isNull(u"EndLap") && t->asInt(u"EndLap") < s.EndLap);
        if (!close)
            return;
    } else if (!t->locate(u"Number;StartTime;EndTime",
                          {car.CarNumber, qlonglong(s.StartTime), qlonglong(s.EndTime)})) {
        t->append();
        writeIdentity(*t, car);
        writeStart(*t, s);
        writeEnd(*t, s, car.ClassName, "COMPLETED");
        t->post();
        return;
    }
    if (close) {
        t->edit();
        writeEnd(*t, s, car.ClassName, "COMPLETED");
        t->post();
    }
}

void ApplyDriverChange(TCompetitorInfo& car)
{
    EndStint(car, -1, -1, -1.0, -1, -1);
    StartStint(car, -1, -1, -1.0, -1);
}

namespace {

enum : uint8_t { GreenTrack = 1, UnflaggedTrack = 2, PitLap = 4 };

// What the totals read of a lap's two status texts.
uint8_t lapBits(const TLapTimes& lap)
{
    return uint8_t((green(lap.TrackStatus) ? GreenTrack : 0) | (isLetter(lap.TrackStatus, u'U') ? UnflaggedTrack : 0)
                   | (isLetter(lap.LapStatus, u'P') ? PitLap : 0));
}

// The sums of a stint's laps from its first lap up to some lap. They only add
// up and keep the first least time, so summing on from a kept state over the
// later laps gives what summing all the laps again would.
struct StintSums {
    int64_t total = 0;
    int64_t cleanGreenTime = 0;
    int64_t otherTime = 0;
    int64_t best = std::numeric_limits<int32_t>::max();
    int32_t greenLaps = 0;
    int32_t cleanGreenLaps = 0;
    int32_t otherLaps = 0;
    int32_t bestLap = 0;
    uint8_t lastBits = 0; // of the last lap summed (or the lap before the first)
};

void addLaps(StintSums& sums, const DynArray<TLapTimes>& laps, int32_t from, int32_t to)
{
    uint8_t previousBits = sums.lastBits;
    for (int32_t l = from; l <= to; ++l) {
        const TLapTimes& lap = laps[l];
        const uint8_t bits = lapBits(lap);
        sums.total += lap.LapTime;
        const bool isGreen = (bits & GreenTrack) && (previousBits & (UnflaggedTrack | GreenTrack)) && lap.LapTime > 0;
        if (isGreen) {
            ++sums.greenLaps;
            if (!(bits & PitLap) && !(previousBits & PitLap)) {
                ++sums.cleanGreenLaps;
                sums.cleanGreenTime += lap.LapTime;
            }
        } else if (lap.LapTime > 0) {
            ++sums.otherLaps;
            sums.otherTime += lap.LapTime;
        }
        if (lap.LapTime > 0 && lap.LapTime < sums.best) {
            sums.best = lap.LapTime;
            sums.bestLap = l;
        }
        previousBits = bits;
    }
    sums.lastBits = previousBits;
}

// What is kept of a stint: its totals over the laps from..to as last worked
// out, and the sums over its laps from..sumsTo, a lap old enough not to be
// written through a reference held by the record handlers. The totals are a
// function of those laps and the resolution alone; the running stint, whose
// last lap moves at every lap, sums on from the kept sums over its last few laps.
struct StintTotalsMemo {
    bool valid = false;
    int32_t from = 0;
    int32_t to = 0;
    int32_t unclippedTo = 0; // to before it was cut at the last lap stored
    int32_t greenLaps = 0;
    int32_t otherLaps = 0;
    int32_t bestLap = 0;
    bool haveAverage = false;
    double avgLapTime = 0;
    double avgGreenLapTime = 0;
    double avgOtherLapTime = 0;
    double bestLapTime = 0;
    bool sumsValid = false;
    int32_t sumsTo = 0;
    StintSums sums;
};

// What is kept of each car, found by car number: the totals of its stints with
// the lap storage and write mark they were last checked against. An entry may
// belong to another car (cars renumbered or re-sorted, laps deleted): kept
// totals and sums are used only when the laps are the same storage and no lap
// they read was handed out for writing since.
struct CarTotalsMemo {
    const void* storage = nullptr;
    uint64_t take = 0;
    double perSecond = 0;
    // The stints' write mark as taken after the totals were last written
    // into them, and how many stints there were.
    const void* stintStorage = nullptr;
    uint64_t stintTake = 0;
    int32_t stintCount = -1;
    std::vector<StintTotalsMemo> stints;
};

CarTotalsMemo& memoOf(const TCompetitorInfo& car)
{
    thread_local QHash<QString, CarTotalsMemo> byCar;
    // Numbers of cars gone from the session are dropped now and then.
    if (byCar.size() > 2 * qsizetype(LiveCompetitors.length()) + 64 && !byCar.contains(car.CarNumber))
        byCar.clear();
    return byCar[car.CarNumber];
}

// The last laps are always read again: a reference to a lap taken before the
// write mark was last taken and written through afterwards is not marked, and
// the record handlers keep such references only to the laps being timed.
constexpr int32_t kAlwaysReadLaps = 3;

// The kept sums of a stint stop this many laps before the end of the laps:
// the laps just behind the one being timed are still written now and then
// (their sections, their crossings), and sums reaching a written lap are
// summed again from the stint's first lap. At least kAlwaysReadLaps.
constexpr int32_t kSumsBehind = 8;
static_assert(kSumsBehind >= kAlwaysReadLaps);

} // namespace

void UpdateStintTotals(TCompetitorInfo& car)
{
    const int32_t stints = car.Stints.length();
    const int32_t lapCount = car.LapTimes.length();
    const double perSecond = 1000.0 * resolution();
    if (stints == 0)
        return;
    CarTotalsMemo& memo = memoOf(car);

    // Laps from firstChanged on may have changed since the totals were kept.
    const DynArray<TLapTimes>::WriteMark mark = car.LapTimes.takeWriteMark();
    const bool trusted = mark.storage && mark.storage == memo.storage && mark.take == memo.take + 1
        && perSecond == memo.perSecond;
    const int32_t firstChanged = trusted ? std::min(mark.lowest, lapCount - kAlwaysReadLaps) : 0;
    // Sums are kept up to this lap at most, so that they never cover a lap read again each time.
    const int32_t lastSettled = lapCount - 1 - kSumsBehind;
    memo.storage = mark.storage;
    memo.take = mark.take;
    memo.perSecond = perSecond;
    // Stints before firstStint were written by no one since the totals were
    // last written into them: their laps, and so their totals, are the kept
    // ones. The last stint's end follows the car's laps and is always read.
    const DynArray<TStint>::WriteMark stintMark = car.Stints.takeWriteMark();
    const bool stintsTrusted = trusted && stintMark.storage && stintMark.storage == memo.stintStorage
        && stintMark.take == memo.stintTake + 1 && stints == memo.stintCount;
    const int32_t firstStint = stintsTrusted ? std::min(stintMark.lowest, stints - 1) : 0;
    if (memo.stints.size() != size_t(stints))
        memo.stints.resize(size_t(stints));

    // Only laps are read through this const view, so reading marks nothing.
    const DynArray<TLapTimes>& laps = car.LapTimes;
    for (int32_t si = 0; si < stints; ++si) {
        StintTotalsMemo& kept = memo.stints[size_t(si)];
        // Unwritten since, with the same laps unwritten: the stint holds its totals.
        if (si < firstStint && kept.valid && std::min(kept.unclippedTo, lapCount - 1) == kept.to
            && kept.to < firstChanged)
            continue;
        TStint& s = car.Stints[si];
        int32_t from = s.StartLap;
        int32_t to = -1;
        if (si == stints - 1 && s.EndLap == 0)
            to = car.Laps;
        else if (s.EndLap > s.StartLap)
            to = s.EndLap;
        from = std::max(from, 1);
        kept.unclippedTo = to;
        to = std::min(to, lapCount - 1);

        if (!(trusted && kept.valid && kept.from == from && kept.to == to && to < firstChanged)) {
            StintSums sums;
            if (from <= to) {
                int32_t next = from;
                if (trusted && kept.sumsValid && kept.from == from && kept.sumsTo < firstChanged
                    && kept.sumsTo <= to) {
                    sums = kept.sums;
                    next = kept.sumsTo + 1;
                } else {
                    sums.lastBits = lapBits(laps[from - 1]);
                }
                const int32_t settled = std::min(to, lastSettled);
                addLaps(sums, laps, next, settled);
                kept.sumsValid = next - 1 <= lastSettled;
                if (kept.sumsValid) {
                    kept.sumsTo = std::max(next - 1, settled);
                    kept.sums = sums;
                }
                addLaps(sums, laps, std::max(next, settled + 1), to);
            } else {
                kept.sumsValid = false;
            }
            kept.valid = true;
            kept.from = from;
            kept.to = to;
            kept.greenLaps = sums.greenLaps;
            kept.otherLaps = sums.otherLaps;
            kept.bestLap = sums.bestLap;
            kept.haveAverage = sums.greenLaps + sums.otherLaps > 0;
            if (kept.haveAverage)
                kept.avgLapTime = double(sums.total) / (sums.greenLaps + sums.otherLaps) / perSecond;
            kept.avgGreenLapTime
                = sums.cleanGreenLaps > 0 ? double(sums.cleanGreenTime) / sums.cleanGreenLaps / perSecond : 0;
            kept.avgOtherLapTime = sums.otherLaps > 0 ? double(sums.otherTime) / sums.otherLaps / perSecond : 0;
            kept.bestLapTime = double(sums.best) / perSecond;
        }
        s.GreenLaps = kept.greenLaps;
        s.OtherLaps = kept.otherLaps;
        s.BestLap = kept.bestLap;
        if (kept.haveAverage)
            s.AvgLapTime = kept.avgLapTime;
        s.AvgGreenLapTime = kept.avgGreenLapTime;
        s.AvgOtherLapTime = kept.avgOtherLapTime;
        s.BestLapTime = kept.bestLapTime;
    }
    // The mark taken again, so that the totals just written count as no one's write.
    const DynArray<TStint>::WriteMark written = car.Stints.takeWriteMark();
    memo.stintStorage = written.storage;
    memo.stintTake = written.take;
    memo.stintCount = stints;
}

void SaveStintsToTable(bool emptyFirst)
{
    if (!tblStints)
        return;
    lv::Table& t = *tblStints;
    if (emptyFirst) {
        if (t.isActive())
            t.close();
        t.emptyTable();
    }
    if (!t.isActive())
        t.open();
    if (!t.isActive())
        return;
    for (const TCompetitorInfo& car : LiveCompetitors) {
        for (const TStint& s : car.Stints) {
            if (t.locate(u"Number;StartLap", {car.CarNumber, qlonglong(s.StartLap)}))
                t.edit();
            else
                t.append();
            writeIdentity(t, car);
            writeStart(t, s);
            if (s.EndTime < 1) {
                t.setText(u"Status", QStringLiteral("RUNNING"));
            } else {
                t.setInt(u"EndTime", s.EndTime);
                t.setInt(u"EndLap", s.EndLap);
                t.setDouble(u"EndTOD", s.EndTOD);
                t.setInt(u"EndRank", s.EndRank);
                t.setText(u"Status", QStringLiteral("COMPLETED"));
            }
            t.post();
        }
    }
}
