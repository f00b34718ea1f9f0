#pragma once

// What a completed lap does to a car, whichever timing system reported it:
// the model routines the feed's lap record and the bridge's lap and result
// objects share.

#include "model/Records.h"

#include <QString>

#include <cstdint>

// The lap's entry of the track's "LAP" section (index `section`): the section
// marked usable, the entry filled from the lap record and the car's rolling
// time of it renewed. False, with only the entry's lap and name written, when
// a time of the lap does not fit the entry's 32-bit fields.
bool FillLapSectionEntry(TCompetitorInfo& competitor, TLapTimes& lap, int32_t section);

struct TDisplayChanges;

// The car's second-best lap, from its laps sorted by time (FastestLaps): the
// first lap after those faster than its best.
void PickSecondBestLap(TCompetitorInfo& competitor);

// The car's place on the lap chart for its lap count (LapOrder[Laps][Rank],
// the lists grown to it) from its lap record, when it has one; the leader's
// lap also moves the session's leader and its lap copy. The caller checks the
// place and lap against its bounds; the entry is handed back for what the
// source adds.
TLapInfo& EnterLapChart(TCompetitorInfo& competitor, const TLapTimes* lap);

// What a completed lap renews of the car's records and the session's orders:
// the best lap (when the car's best-lap number is one of its laps), the best
// non-tow lap and its order, the laps-led order, the car's rolling reference
// lap and the session's default lap, the session's lap total outside races,
// and on a track of few lines the car's place on it.
void RenewLapRecords(TCompetitorInfo& competitor, bool fastLapKnown, TDisplayChanges& changes);

// The car in the running order (Scoreboards[0]) at its place, when the place
// is below `bound`; place 0 only grows the order.
void EnterRunningOrder(TCompetitorInfo& competitor, int32_t index, int32_t bound);

// The reference car (OwnCar) is the first of the team's car numbers ("7,12").
void CopyTeamCar(const TCompetitorInfo& competitor, const QString& teamCarNumbers);

// The car's best in-lap and out-lap are its latest laps with a time in the
// track's in-lap or out-lap section.
void RenewInOutLaps(TCompetitorInfo& competitor);

// With "Hide Inactive" on, an "Active" car that has stopped reporting is
// marked "(Active)": overdue by its own lap times, or, without a lap time of
// its own, silent longer than `leaderLaps` of the leader's last lap.
void MarkInactiveCar(TCompetitorInfo& competitor, double leaderLaps);

// The lap record's values that come from the car and the session as the lap
// completes: the car's tyre when the lap has none, its push-to-pass left and
// used in the lap, and the session's weather.
void StampLapRecord(TCompetitorInfo& competitor, TLapTimes& lap);

// Push-to-pass used between two readings of what was left: before - after,
// held at the ends of the field's range (the feed's values are any whole
// number, and the difference of two of them need not fit).
int32_t PushToPassUsed(int32_t before, int32_t after);
