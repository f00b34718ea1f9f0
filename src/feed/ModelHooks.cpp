/*
 * Derives qualifying totals, qualifying order, rolling section averages and section bookkeeping
 * straight in the model's globals; nothing is returned to the caller. CalcQualifyingRun sets one
 * car's QTime and UpdateQualifyingOrder sorts the cars by it, so a new total shows in the order
 * only when the sort runs afterwards. UpdateSectionTimes rebuilds the timing lines and clears
 * SectionTimesValid, and StoreTrackInfo decides that flag anew, so it has to run second.
 * UpdateRollingSectionTime averages a car's stored laps into its current lap and, under a
 * condition, into the shared DefaultLap.
 */
#include "feed/ModelHooks.h"

#include "model/Globals.h"
#include "model/Registry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ModelHooks {

namespace {

// Writes an order: element 0 is no position, position p is element p.
void WriteOrder(TArrayOfScoreboard& order, const std::vector<int32_t>& indexes)
{
    order.setLength(int32_t(indexes.size()) + 1);
    order[0] = TScoreboard {-1, 0};
    for (size_t p = 0; p < indexes.size(); ++p)
        order[int32_t(p) + 1] = TScoreboard {indexes[p], LiveCompetitors[indexes[p]].Laps};
}

} // namespace

void CalcQualifyingRun(TCompetitorInfo& c, int32_t fromLap)
{
    const int32_t q = std::max(1, LiveSessionInfo.QLaps);
    int64_t best = 0;
    int32_t bestStart = 0;
    // Slides a window of q laps over the car's laps. With q = 2 and laps 1 to 3 of 40000, 39000
    // and 39500, the sums are 79000 and 78500, so QTime becomes 78500 and QRunStartLap 2. The
    // second bound keeps the window inside LapTimes.
    for (int32_t start = std::max(1, fromLap); start + q - 1 <= c.Laps && start + q - 1 < c.LapTimes.length(); ++start) {
        int64_t sum = 0;
        bool complete = true;
        for (int32_t l = start; l < start + q; ++l) {
            if (c.LapTimes[l].LapTime <= 0) {
                complete = false;
                break;
            }
            sum += c.LapTimes[l].LapTime;
        }
        if (complete && (best == 0 || sum < best)) {
            best = sum;
            bestStart = start;
        }
    }
    // Without a complete run the earlier QTime and start lap stay as they were; the sum is 64-bit
    // so that one too large for QTime is noticed here and dropped.
    if (best > 0 && best <= INT32_MAX) {
        c.QTime = int32_t(best);
        c.QRunStartLap = bestStart;
    }
}

void UpdateQualifyingOrder()
{
    std::vector<int32_t> idx;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        if (!LiveCompetitors[i].CarNo.isEmpty())
            idx.push_back(i);
    }
    std::stable_sort(idx.begin(), idx.end(), [](int32_t x, int32_t y) {
        const TCompetitorInfo& a = LiveCompetitors[x];
        const TCompetitorInfo& b = LiveCompetitors[y];
        const bool at = a.QTime > 0;
        const bool bt = b.QTime > 0;
        if (at != bt)
            return at;
        // Two cars without a time compare as equal, so the stable sort leaves them in list order
        // behind the timed ones.
        return at && a.QTime < b.QTime;
    });
    WriteOrder(Scoreboards[2], idx);
    for (size_t p = 0; p < idx.size(); ++p)
        LiveCompetitors[idx[p]].QualifyingRank = int32_t(p) + 1;
}

void UpdateRollingSectionTime(TCompetitorInfo& c, int32_t i)
{
    if (i < 0 || i >= LiveTrackData.Sections.length())
        return;
    int32_t n = c.LapTimes.length() - 1;
    auto has = [&](int32_t lap) {
        return lap >= 0 && i < c.LapTimes[lap].Sections.length() && c.LapTimes[lap].Sections[i].SectionTime > 0;
    };
    // Finds the newest lap with a time for this section. The flag of that lap decides whether the
    // average is updated at all.
    while (n > 0 && !has(n))
        --n;
    if (n < 1 || !has(n))
        return;
    const QString& flag = c.LapTimes[n].Sections[i].TrackStatus;
    if (!(flag.isEmpty() || flag.startsWith(QLatin1Char('G'))
          || (LiveTrackData.IsOval && LiveSessionInfo.RunType == QLatin1String("Q"))))
        return;
    if (LiveTrackData.Sections[i].SectionType.contains(QLatin1Char('P')))
        return;
    const int32_t current = i < c.CurrentLap.Sections.length() ? c.CurrentLap.Sections[i].SectionTime : 0;
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t m = n; m >= 1 && count < LapsToAverage; --m) {
        if (!has(m))
            continue;
        const TLapTimes& lap = c.LapTimes[m];
        const TSectionTimes& sec = lap.Sections[i];
        if (!(lap.LapStatus == QLatin1String("T") || lap.LapStatus.isEmpty()))
            continue;
        if (!(sec.TrackStatus.isEmpty() || sec.TrackStatus.startsWith(QLatin1Char('G'))))
            continue;
        // Drops slow outliers against the value now in CurrentLap: with 20000 there, a section of
        // 30000 or more is left out. Zero means there is nothing to compare with.
        if (current != 0 && double(sec.SectionTime) >= 1.5 * current)
            continue;
        sum += sec.SectionTime;
        ++count;
    }
    if (count == 0)
        return;
    const int32_t avg = int32_t(sum / count);
    if (c.CurrentLap.Sections.length() < i + 1)
        c.CurrentLap.Sections.setLength(LiveTrackData.Sections.length());
    c.CurrentLap.Sections[i].SectionTime = avg;
    c.CurrentLap.Sections[i].Lap = c.Laps + 1;
    c.CurrentLap.Lap = c.Laps + 1;
    if (DefaultLap.Sections.length() < i + 1)
        DefaultLap.Sections.setLength(LiveTrackData.Sections.length());
    TSectionTimes& expected = DefaultLap.Sections[i];
    // The shared expectation is filled while it is empty or its lap is negative; after that only
    // the car ranked first may change it.
    if (expected.SectionTime != 0 && expected.Lap >= 0 && c.Rank != 1)
        return;
    expected.SectionTime = avg;
    expected.Lap = c.CurrentLapNumber;
    int64_t total = 0;
    for (int32_t k = 0; k < LiveTrackData.Sections.length() && k < DefaultLap.Sections.length(); ++k) {
        if (LiveTrackData.Sections[k].SectionType == QLatin1String("S"))
            total += DefaultLap.Sections[k].SectionTime;
    }
    DefaultLap.LapTime = total;
}

void UpdateSectionTimes(bool rebuild)
{
    Q_UNUSED(rebuild);
    TTrackData& t = LiveTrackData;
    t.SectionCount = t.Sections.length();
    t.LSections = 0;
    t.SPSections = 0;
    t.SSections = 0;
    DynArray<TTimeLine> lines;
    auto addLine = [&lines](const QString& name) {
        if (name.isEmpty())
            return;
        for (const TTimeLine& l : lines) {
            if (l.Name == name)
                return;
        }
        TTimeLine line;
        line.Name = name;
        line.LapDistance = -1.0;
        lines.append(line);
    };
    for (const TSectionData& sec : t.Sections) {
        // The tests run in this order, so a type holding both L and P counts under LSections
        // alone.
        if (sec.SectionType.contains(QLatin1Char('L')))
            ++t.LSections;
        else if (sec.SectionType.contains(QLatin1Char('P')))
            ++t.SPSections;
        else if (sec.SectionType == QLatin1String("S"))
            ++t.SSections;
        addLine(sec.StartLine);
        addLine(sec.EndLine);
    }
    t.TimeLines = lines;
    t.InLapSectionIndex = GetSectionIndex(t.InLap);
    t.OutLapSectionIndex = GetSectionIndex(t.OutLap);
    PitInLineIndex = GetTimeLineIndex(PitInLine, false);
    PitOutLineIndex = GetTimeLineIndex(PitOutLine, false);
    t.SectionTimesValid = false;
}

void StoreTrackInfo()
{
    bool complete = true;
    for (const TSectionData& sec : LiveTrackData.Sections) {
        if (sec.StartLine.isEmpty() || sec.EndLine.isEmpty())
            complete = false;
    }
    LiveTrackData.SectionTimesValid = complete;
}

} // namespace ModelHooks
