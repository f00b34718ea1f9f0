#pragma once

// Per-track expectations: the default lap file, the 50-mph reference lap, the
// 250-mph minimum section times and each class's expected lap; the re-keying
// of every competitor's section times after the track definition changed; and
// the last line of a car as time-line and section indexes.

#include "model/Globals.h"

#include <QString>

#include <functional>

// Fills SectionTimesScratch, ReferenceLap, DefaultLap and every class's
// DefaultLap for the current sections and lines from the default lap file and
// the track INI (labels and aliases). Part of UpdateSectionTimes.
void LoadReferenceLaps();

// Re-keys every competitor's lap section entries to the current section order
// and recomputes its best sections; clears SectionTimesValid. Part of
// UpdateSectionTimes. threads: 1 does it all on this thread; more (0: one per
// processor once there are some thousand laps) share the cars' re-keying out,
// and the best sections are worked out in car order on one of them, so the
// result is the same. alongside, when given, runs on this thread meanwhile:
// it must touch neither the cars, the track nor the best sections.
void RealignCompetitorSections(int threads = 1, const std::function<void()>& alongside = {});
// The same car by car on this thread, the plain version the tests compare with.
void RealignCompetitorSectionsPlain();

// Writes the expected section times and times to line of the best lap of the
// reference car (else the leader, else DefaultLap) into the default lap file.
// False when the file could not be written.
bool SaveDefaultLap();

// Turns the car's Telemetry.LastLine into TimeLineIndex and SectionIndex.
void ResolveCarLine(TCompetitorInfo& competitor);

// ProgramFolder + TrackName + "_DefaultLap.lap", the name made safe for a
// file name (CleanFileName): no separators, no control characters.
QString DefaultLapFileName();
// TrackMapFileName without its first "_Pit", with the extension ".ini".
QString TrackIniFileName();
