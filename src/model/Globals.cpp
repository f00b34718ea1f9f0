/*
 * Holds the one global model and governs the life of the objects its records point to. Sessions
 * change hands by swapping members, so the old values end up in another TModelState, whose
 * destructor frees their pictures and telemetry lists. Freeing first gathers the pointers into
 * sets and clears them in the records, then deletes each once.
 */
#include "model/Globals.h"

#include "model/CarPicture.h"

#include <unordered_set>
#include <utility>
#include <vector>

TModelState gModel;

TModelState::~TModelState()
{
    ReleaseOwnedObjects(*this);
}

void SwapModelState(TModelState& other)
{
    using std::swap;
// One swap per row of the session list, so a member added to that list is exchanged without a
// change here. Program members are not touched.
#define LV_SWAP_MODEL_MEMBER(type, name, init) swap(gModel.name, other.name);
    LV_MODEL_SESSION_MEMBERS(LV_SWAP_MODEL_MEMBER)
#undef LV_SWAP_MODEL_MEMBER
}

void LeaveSessionToProcessEnd()
{
    // Kept where a leak checker finds them.
    static auto* const left = new std::vector<TModelState*>;
    // The new state supplies the initial values gModel receives. The vector is reached only
    // through a static pointer, so no destructor runs for it at exit.
    left->push_back(new TModelState);
    SwapModelState(*left->back());
}

void ResetModelState()
{
    // The fresh state takes the old values and frees their objects as it ends.
    TModelState fresh;
    using std::swap;
#define LV_SWAP_MODEL_MEMBER(type, name, init) swap(gModel.name, fresh.name);
    LV_MODEL_SESSION_MEMBERS(LV_SWAP_MODEL_MEMBER)
    LV_MODEL_PROGRAM_MEMBERS(LV_SWAP_MODEL_MEMBER)
#undef LV_SWAP_MODEL_MEMBER
}

namespace {

void forgetLapObjects(TLapTimes& lap)
{
    lap.TelemetryTrace = nullptr;
}

// Clears every object reference of a record that does not own them.
void forgetObjects(TCompetitorInfo& c)
{
    c.CarBitmap = nullptr;
    c.CurrentLapTelemetry = nullptr;
    c.LastLapTelemetry = nullptr;
    for (TLapTimes* lap : {&c.BestLap, &c.BestLapVsLeader, &c.OptimalLap, &c.OptimalLapVsLeader,
                           &c.OptimalLapVsBest, &c.BestRollingLap, &c.BestRollingLapVsLeader,
                           &c.CurrentLap, &c.BestOutLap, &c.BestInLap, &c.BestNonTowLap,
                           &c.TelemetryLapA, &c.TelemetryLapB, &c.TelemetryGreenLap,
                           &c.TelemetryLapD})
        forgetLapObjects(*lap);
}

} // namespace

namespace {

void releaseObjects(TModelState& state, bool withReferenceLaps)
{
    // Copies of laps share their lists (BestLap is a copy of one of LapTimes),
    // so every object is collected once before it is freed.
    std::unordered_set<TTelemetryList*> lists;
    std::unordered_set<TCarPicture*> pictures;
    TTelemetryList* const referenceA = state.LiveSessionInfo.ReferenceLapA.TelemetryTrace;
    TTelemetryList* const referenceB = state.LiveSessionInfo.ReferenceLapB.TelemetryTrace;
    // Clears the caller's pointer even when the list is spared as a reference lap's; the record
    // then no longer refers to it, but the reference lap still does.
    auto takeList = [&](TTelemetryList*& list) {
        if (list && (withReferenceLaps || (list != referenceA && list != referenceB)))
            lists.insert(list);
        list = nullptr;
    };

    for (TCompetitorInfo& c : state.LiveCompetitors) {
        if (c.CarBitmap)
            pictures.insert(c.CarBitmap);
        takeList(c.CurrentLapTelemetry);
        takeList(c.LastLapTelemetry);
        for (TLapTimes* lap : {&c.TelemetryLapA, &c.TelemetryLapB, &c.TelemetryGreenLap,
                               &c.TelemetryLapD})
            takeList(lap->TelemetryTrace);
        for (TLapTimes& lap : c.LapTimes)
            takeList(lap.TelemetryTrace);
        for (TLapTimes& lap : c.QualifyingLaps)
            takeList(lap.TelemetryTrace);
        // Treated as copies that own nothing: the pointer is dropped without being collected.
        for (TLapTimes& lap : c.FastestLaps)
            lap.TelemetryTrace = nullptr;
        // Must follow the collecting above, since it clears CarBitmap and the telemetry pointers
        // that are gathered there.
        forgetObjects(c);
    }
    // OwnCar is filled by copying a competitor, so its pointers are cleared and not freed.
    forgetObjects(state.OwnCar);
    if (withReferenceLaps) {
        takeList(state.LiveSessionInfo.ReferenceLapA.TelemetryTrace);
        takeList(state.LiveSessionInfo.ReferenceLapB.TelemetryTrace);
        state.DisplaySessionInfo.ReferenceLapA.TelemetryTrace = nullptr;
        state.DisplaySessionInfo.ReferenceLapB.TelemetryTrace = nullptr;
    }

    // Deleting waits until all records have been walked, because several may name the same list.
    for (TTelemetryList* list : lists)
        delete list;
    for (TCarPicture* picture : pictures)
        delete picture;
}

} // namespace

void ReleaseCompetitorObjects(TModelState& state)
{
    releaseObjects(state, false);
}

void ReleaseOwnedObjects(TModelState& state)
{
    releaseObjects(state, true);
}
