#pragma once

// Running orders and scoreboards: the display running order with its gaps and
// gap texts, the competitor list sorted by car number, and the removal of a
// competitor. Every stored competitor index of the model is kept pointing at
// the same car when the list is reordered or shortened.

#include "model/Globals.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Rebuilds DisplayOrder from the display set: the grid before a race, the race
// order by laps and elapsed time, or the order by best lap time; writes Rank,
// the gaps and the gap texts, and the leader fields of the session.
void BuildDisplayOrder();

// Sorts LiveCompetitors by car number after dropping entries without a number
// or name, and rebuilds the rank-indexed orders 0 and 1 and the class names.
void SortCompetitorsByNumber();

// Step 4 of that sort alone: orders 0 (by Rank) and 1 (by OverallRank) get
// each competitor's index at its place, and ClassLeaders grows to every
// competitor's class with its name. Places nobody holds keep what they held.
void IndexOrdersByRank();

// Removes the competitor at index; later records move down by one.
void RemoveCompetitor(int32_t index);

// Positions within a class come with the feed's records; nothing to compute.
void UpdateClassRank();

// The gap text of a time in ticks as the results show it (seconds with the
// session's NullTime decimals, or with minutes when ShowMinutes is set).
QString FormatGapText(int64_t ticks, const TSessionInfo& session);
// The laps-down text of the gap columns: "2L".
QString FormatLapsDownText(int32_t laps);

// Moves every competitor index stored in the model's globals through map
// (old index -> new index, -1 for a removed car; an index outside the map
// becomes -1), and tells the registered listeners.
void RemapCompetitorIndexes(const std::vector<int32_t>& oldToNew);

// Holders of competitor indexes outside the model (window selections) register
// here to follow a reordering of LiveCompetitors. Returns an id for removal.
int32_t AddCompetitorIndexListener(std::function<void(const std::vector<int32_t>&)> listener);
void RemoveCompetitorIndexListener(int32_t id);
