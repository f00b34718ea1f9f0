#pragma once
// Room for a timing line's list of crossings ahead of its growth.
//
// A line's list grows by one crossing for each car's lap all session long. A
// list that doubles late in a long race moves tens of thousands of crossings
// at once and touches megabytes of fresh memory while the window waits. So a
// full list is given room for the session's projected count while it is
// still small: the count so far scaled by the session's length over the time
// (or the laps) run, with a margin. The list then fills its room page by page
// and doubles again only when the projection fell short.

#include "model/Records.h"

#include <cstdint>

// The room to give a full list of `length` crossings, or 0 to let it double:
// too few crossings or too little of the session run to tell the rate, or a
// projection under twice the length.
int32_t CrossingListRoom(int32_t length, double elapsedSeconds, double timeToGo, int32_t leaderLap, int32_t lapsToGo);

// Gives a full list its projected room (the session's figures taken from
// LiveSessionInfo); a list with room left is not touched.
void ReserveCrossingListRoom(DynArray<TCrossingInfo>& list);

// Off, full lists only double (the plain growth the tests compare with).
extern bool ReserveCrossingListsAhead;
