/*
 * Counts overtakes between two timing lines from the logged line crossings, and sorts integers and
 * laps. For one car's run between two track lines, a self-join of the crossing log finds the cars
 * that got by, and the counters are raised in the lap records of both cars and in the sections
 * ending at that line. Both lap sorts share one quicksort and leave equal times in the same order,
 * though they move the records differently.
 */
#include "model/Passes.h"

#include "model/Registry.h"
#include "model/SessionDatabase.h"

#include <QElapsedTimer>
#include <QLatin1StringView>

#include <utility>
#include <vector>

namespace {

// A line the passes can be counted at: a known timing line outside the pit lane.
bool isTrackLine(const QString& name)
{
    const int32_t index = GetTimeLineIndex(name, false);
    return index >= 0 && !LiveTrackData.TimeLines[index].IsInPit;
}

// Only ever lengthens the array, so counts already held by a lap survive.
void growSections(TLapTimes& lap, int32_t n)
{
    if (lap.Sections.length() < n)
        lap.Sections.setLength(n);
}

// Sorts the inclusive range lo..hi in place and is not stable. The comparison must be strict: both
// scans stop at a value equal to the pivot, which keeps them inside the range. With 3, 1, 2 the
// pivot is 1; the first swap gives 1, 3, 2, and the next round sorts the remaining 3, 2.
template <class T, class Less>
void quickSort(T* values, int32_t lo, int32_t hi, Less less)
{
    while (lo < hi) {
        // A copy, because the swaps below may move the pivot's element.
        const T pivot = values[lo + (hi - lo) / 2];
        int32_t i = lo;
        int32_t j = hi;
        do {
            while (less(values[i], pivot))
                ++i;
            while (less(pivot, values[j]))
                --j;
            if (i <= j) {
                std::swap(values[i], values[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // The smaller side recursively, the larger in the loop: the depth stays logarithmic.
        if (j - lo < hi - i) {
            if (lo < j)
                quickSort(values, lo, j, less);
            lo = i;
        } else {
            if (i < hi)
                quickSort(values, i, hi, less);
            hi = j;
        }
    }
}

} // namespace

// Returns false only when the query cannot be prepared or fails while stepping; input that cannot
// be counted returns true. Counts are added to what is stored, so a second call for the same
// crossing counts its passes again.
bool UpdatePasses(TCompetitorInfo& c, int32_t a, const QString& previousLine, const QString& line, int32_t b,
                  int32_t passLap)
{
    QElapsedTimer timer;
    timer.start();

    if (!isTrackLine(line) || a <= 0 || previousLine.isEmpty() || !isTrackLine(previousLine))
        return true;
    // Lap 0 is a valid explicit lap; only a negative passLap selects the current one.
    const int32_t myLap = passLap >= 0 ? passLap : c.CurrentLapNumber;
    if (!c.LapTimes.isValidIndex(myLap))
        return true;
    lv::Table* log = tblLineCrossingLog;
    if (!log || !dbSession || !dbSession->isOpen() || log->database() != dbSession)
        return true;
    EnsureSessionIndexes(log);

    const QString table = lv::sqlQuoteIdentifier(log->schema()) + QLatin1Char('.')
        + lv::sqlQuoteIdentifier(log->tableName());
    // The cars that crossed the previous line after the car and this line
    // before it, both strictly inside its window.
    const QString sql = QStringLiteral("SELECT DISTINCT L1.Number, L1.Lap, L1.ElapsedTime, L1.TrackStatus FROM ")
        + table + QStringLiteral(" L1 INNER JOIN ") + table
        + QStringLiteral(" L2 ON L2.Number=L1.Number AND L2.TimeLine=?1 AND L2.ElapsedTime<?2"
                         " AND L2.ElapsedTime>?3 WHERE L1.TimeLine=?4 AND L1.ElapsedTime<?2 AND L1.ElapsedTime>?3");
    // DISTINCT folds the repeats that arise when a car crossed the previous line more than once
    // inside the window. With a = 1000 and b = 5000, a car logged at 1200 and then 4800 counts,
    // while one that crossed the previous line at 900 does not.
    lv::Statement st = dbSession->prepare(sql);
    if (!st.isValid()) {
        ErrorLog.writeLine(QStringLiteral("UpdatePasses: ") + dbSession->lastError());
        return false;
    }
    st.bindText(1, previousLine);
    st.bindInt(2, b);
    st.bindInt(3, a);
    st.bindText(4, line);

    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    const int32_t sectionCount = sections.length();
    bool ok = true;
    lv::Statement::Result r;
    while ((r = st.step()) == lv::Statement::Row) {
        // No pass counts under yellow.
        if (st.textValue(3) == QLatin1StringView("Y"))
            continue;
        const int32_t other = FindOrAddCompetitor(st.textValue(0), -1, false);
        if (other < 0)
            continue;
        const int32_t n = st.intValue(1);
        // The comparison is by address, so it recognises the car only if c is the record inside
        // LiveCompetitors.
        TCompetitorInfo& passer = LiveCompetitors[other];
        if (&passer == &c)
            continue;
        // A row of a lap the car does not hold (another session's, a deleted lap) counts nothing.
        if (!passer.LapTimes.isValidIndex(n))
            continue;
        // The two laps can differ: a car on lap 12 lapping one on lap 10 raises Passes in its lap
        // 12 and PassedBy in the other's lap 10.
        TLapTimes& passerLap = passer.LapTimes[n];
        TLapTimes& passedLap = c.LapTimes[myLap];
        ++passerLap.Passes;
        ++passedLap.PassedBy;
        for (int32_t i = 0; i < sectionCount; ++i) {
            if (sections[i].EndLine != line)
                continue;
            growSections(passerLap, sectionCount);
            ++passerLap.Sections[i].Passes;
            growSections(passedLap, sectionCount);
            ++passedLap.Sections[i].PassedBy;
        }
    }
    // Passes counted before the error stay counted.
    if (r == lv::Statement::Error) {
        ErrorLog.writeLine(QStringLiteral("UpdatePasses: ") + dbSession->lastError());
        ok = false;
    }

    const qint64 ns = timer.nsecsElapsed();
    if (ns > 100'000'000)
        ErrorLog.writeLine(QStringLiteral("*** UpdatePasses took ") + QString::number(double(ns) / 1e6, 'g', 15)
                           + QStringLiteral("ms."));
    return ok;
}

void SortIntegers(DynArray<int32_t>& values)
{
    if (values.length() < 2)
        return;
    quickSort(values.data(), 0, values.length() - 1, [](int32_t x, int32_t y) { return x < y; });
}

void SortLapsByTime(DynArray<TLapTimes>& laps)
{
    if (laps.length() < 2)
        return;
    // A lap is a large record: the same sort runs over (time, index) pairs,
    // so that equal times end in the same order, and each lap moves once.
    const int32_t n = laps.length();
    TLapTimes* data = laps.data();
    std::vector<std::pair<int64_t, int32_t>> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        order[size_t(i)] = {data[i].LapTime, i};
    quickSort(order.data(), 0, n - 1,
              [](const std::pair<int64_t, int32_t>& x, const std::pair<int64_t, int32_t>& y) { return x.first < y.first; });
    std::vector<TLapTimes> sorted;
    sorted.reserve(size_t(n));
    // Each index occurs once, so no lap is read after it was moved from.
    for (const auto& [time, index] : order)
        sorted.push_back(std::move(data[index]));
    std::move(sorted.begin(), sorted.end(), data);
}

void SortLapsByTimePlain(DynArray<TLapTimes>& laps)
{
    if (laps.length() < 2)
        return;
    // Swaps whole lap records and copies one as pivot per round, without a second array.
    quickSort(laps.data(), 0, laps.length() - 1,
              [](const TLapTimes& x, const TLapTimes& y) { return x.LapTime < y.LapTime; });
}

void GetDriverClassification(const QString& driverName, const TCompetitorInfo& competitor, QString& text)
{
    Q_UNUSED(driverName);
    Q_UNUSED(competitor);
    text.clear();
}
