#pragma once
// The car's laps sorted by lap time (TCompetitorInfo.FastestLaps), brought up
// to date at every completed lap. The sorted order is kept between laps, so a
// long race costs one insertion and a check of the last few laps per lap
// instead of a full copy.

#include "model/Records.h"

#include <cstdint>
#include <memory>
#include <vector>

// FastestLaps := every lap of the car in ascending lap time (equal times in lap
// order). Every element has its lap's number and time as last copied once
// SyncFastestLapTimes has run (before that, only the places up to the best
// lap's and the one after are sure to); the last few laps and those placed
// anew (new, or their time changed) are also equal to their laps in every
// field, every element after SyncFastestLaps or with everyLap. Between those,
// an element's other members may be another lap's.
void RefreshFastestLaps(int32_t competitorIndex, TCompetitorInfo& competitor, bool everyLap = false);
// Writes each element's lap number and time, kept apart while laps move
// between places, into the arrays: before anyone reads them (the results grid).
void SyncFastestLapTimes();
// Makes every element of every car's FastestLaps equal to its lap, before the
// whole model is written out (session file, snapshot for another copy).
void SyncFastestLaps();
// Drops the kept orders (the session was cleared).
void ForgetFastestLaps();
// Leaves the kept orders (and the lap copies they hold) to the end of the
// program, as LeaveSessionToProcessEnd does with the session: never freed.
void LeaveFastestLapsToProcessEnd();

// Copies of the laps in the order given (order[p]: the lap at place p, every
// lap once), as a fresh sort writes them, and the plain way of making them:
// for the test that compares the two.
DynArray<TLapTimes> LapCopiesInOrder(const DynArray<TLapTimes>& laps, const std::vector<int32_t>& order);
DynArray<TLapTimes> LapCopiesInOrderPlain(const DynArray<TLapTimes>& laps, const std::vector<int32_t>& order);

// Every car's kept order, apart from the arrays it was written into: a
// session kept aside (a replay's key frame) takes it along, so that once the
// session is put back the laps go on being placed where they were, as in the
// session it was taken from, instead of every car's laps being sorted afresh.
struct TFastestLapOrders;
std::shared_ptr<const TFastestLapOrders> KeepFastestLapOrders();
// The bytes the kept orders hold.
int64_t FastestLapOrderBytes(const TFastestLapOrders& kept);
// Takes up the kept orders for the live cars, once the session they were kept
// with is the live one again (a copy of it: arrays that shared storage then
// share it again). A car whose order was not kept with its array keeps none,
// as in that session: its laps are sorted afresh at its next lap.
void PutBackFastestLapOrders(const TFastestLapOrders& kept);
