#include "feed/CompletedLap.h"

#include "feed/FeedModel.h"

#include <memory>

namespace {

constexpr int32_t kWellSampled = 100;
constexpr int32_t kMaxCopiedReference = 30000;

int32_t Count(const TTelemetryList* list)
{
    return list ? list->count() : 0;
}

TTelemetryList* Copy(const TTelemetryList* source)
{
    return source ? source->copyFirst(source->count()) : nullptr;
}

// Frees a slot's own trace and leaves the slot without one.
void Release(TTelemetryList*& trace)
{
    delete trace;
    trace = nullptr;
}

// slot := a copy of lap, with its own copy of trace. The slot's previous own
// trace is freed.
void SetSlot(TLapTimes& slot, const TLapTimes& lap, const TTelemetryList* trace)
{
    TTelemetryList* copy = Copy(trace);
    Release(slot.TelemetryTrace);
    slot = lap;
    slot.TelemetryTrace = copy;
}

// The lap record's trace becomes a copy of source. A lap that already has a
// trace keeps its list object and takes the new samples into it, because
// copies of the lap (best lap, sorted laps) point at that list.
void SetLapTrace(TLapTimes& lap, const TTelemetryList& source)
{
    if (!lap.TelemetryTrace)
        lap.TelemetryTrace = source.copyFirst(source.count());
    else
        *lap.TelemetryTrace = source;
}

} // namespace

void ArchiveLapTelemetry(TCompetitorInfo& c)
{
    TSessionInfo& s = LiveSessionInfo;
    TTelemetryList*& current = c.CurrentLapTelemetry;
    if (!current)
        return;

    // 1. The samples after the last drop of the distance belong to the next lap.
    int32_t k = 0;
    {
        TTelemetryTraceReader reader(*current);
        double before = 0;
        while (reader.next()) {
            const double distance = reader.value(tcDistance);
            if (reader.index() > 1 && !(distance >= before))
                k = reader.index() - 1;
            before = distance;
        }
    }
    if (k > 0)
        current->truncate(k);

    // 2. The last lap's trace.
    Release(c.LastLapTelemetry);
    c.LastLapTelemetry = Copy(current);

    // 3. The lap record's trace.
    if (c.LapTimes.length() <= c.Laps)
        c.LapTimes.setLength(c.Laps + 1);
    SetLapTrace(c.LapTimes[c.Laps], *current);
    const TLapTimes& lap = c.LapTimes[c.Laps];

    // 4. The green-flag lap with the most samples.
    if (lap.TrackStatus == QLatin1String("G") && c.Laps > 2
        && c.LapTimes[c.Laps - 1].TrackStatus == QLatin1String("G")
        && (!c.TelemetryGreenLap.TelemetryTrace || Count(c.TelemetryGreenLap.TelemetryTrace) < current->count()))
        SetSlot(c.TelemetryGreenLap, lap, current);

    // 5. The fastest lap.
    if (c.FastLap == c.Laps) {
        TTelemetryList* copy = Copy(current);
        Release(c.TelemetryLapD.TelemetryTrace);
        c.TelemetryLapD.TelemetryTrace = copy;
        if (Count(c.TelemetryLapD.TelemetryTrace) > kWellSampled)
            SetSlot(c.TelemetryLapA, c.BestLap, c.TelemetryLapD.TelemetryTrace);
    }

    // 6. The first well-sampled lap. The session's reference B is copied, never
    // shared, so that no slot holds a trace it does not own.
    if (Count(c.TelemetryLapB.TelemetryTrace) <= kWellSampled) {
        if (Count(c.LastLapTelemetry) > kWellSampled)
            SetSlot(c.TelemetryLapB, lap, c.LastLapTelemetry);
        else
            SetSlot(c.TelemetryLapB, s.ReferenceLapB, s.ReferenceLapB.TelemetryTrace);
    }

    // 7. The reference lap. A session reference too large to copy is not
    // shared either: the slot then has no trace until one of its own comes.
    if (Count(c.TelemetryLapA.TelemetryTrace) <= kWellSampled) {
        if (Count(c.LastLapTelemetry) > kWellSampled) {
            SetSlot(c.TelemetryLapA, lap, c.LastLapTelemetry);
        } else {
            const TTelemetryList* reference = s.ReferenceLapA.TelemetryTrace;
            SetSlot(c.TelemetryLapA, s.ReferenceLapA,
                    Count(reference) < kMaxCopiedReference ? reference : nullptr);
        }
    }

    // 8. The next lap starts with the last sample of this one at distance 0.
    delete current;
    current = new TTelemetryList();
    if (Count(c.LastLapTelemetry) > 0) {
        TTelemetryObj first = c.LastLapTelemetry->last();
        first.Distance = 0;
        current->add(first);
    }

    // 9. The session's reference: the car reference lap with the most samples.
    if (c.TelemetryLapA.TelemetryTrace
        && (!s.ReferenceLapA.TelemetryTrace || Count(s.ReferenceLapA.TelemetryTrace) < Count(c.TelemetryLapA.TelemetryTrace)))
        SetSlot(s.ReferenceLapA, c.TelemetryLapA, c.TelemetryLapA.TelemetryTrace);
}
