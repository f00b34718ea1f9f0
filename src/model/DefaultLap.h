#pragma once

// Per-track expectations: the default lap file, the 50-mph reference lap, the
// 250-mph minimum section times and each class's expected lap; the re-keying
// of every competitor's section times after the track definition changed; and
// the last line of a car as time-line and section indexes.

#include "model/Globals.h"

#include <QString>

// Fills SectionTimesScratch, ReferenceLap, DefaultLap and every class's
// DefaultLap for the current sections and lines from the default lap file and
// the track INI (labels and aliases). Part of UpdateSectionTimes.
void LoadReferenceLaps();

// Re-keys every competitor's lap section entries to the current section order
// and recomputes its best sections; clears SectionTimesValid. Part of
// UpdateSectionTimes.
void RealignCompetitorSections();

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
