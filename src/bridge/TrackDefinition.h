#pragma once
// The live track from the Kestra system's description in the mirror
// database: the active track solution's length and lap counters, the timing
// lines from the loops, the sections by the "Track" and "Pits" sequences and
// then the rest. Everything is built aside and put in place only when it is
// complete, so a failure leaves the live track as it was.

#include "model/Records.h"

#include <QList>
#include <QString>

#include <cstdint>

class TKestraModuleState;
class TKestraMirrorDatabase;
struct TDisplayChanges;

// The two lap-counter loop ids of a stored LapCounter text ("[\n  101,\n  102\n]"):
// brackets and braces removed, the first id before the first comma, the rest
// the second; one id names both. A part that is no integer leaves that id.
void ParseKestraLapCounter(const QString& text, int64_t& first, int64_t& second);
// The segment ids of a stored SegmentOrder object, in the order they stand.
QList<int64_t> ParseKestraSegmentOrder(const QString& text);

// What the mirror describes, before it goes into the live track.
struct TKestraTrackBuild {
    bool HaveLength = false; // an active solution gave the length
    double Length = 0;       // miles
    DynArray<TTimeLine> Lines;
    DynArray<TSectionData> Sections;
    bool Rebuilt = false;     // the sequences ordered the sections (they replace the live ones)
    bool LapSections = false; // nothing described: the "S01" and "LAP" sections
    QString ControlLine, PitControlLine;
};
// Reads the description from the mirror; raises EBridgeDecodeError when a
// query or a required value fails. The live track is only read.
TKestraTrackBuild BuildKestraTrack(TKestraModuleState& module, TKestraMirrorDatabase* mirror = nullptr);

// Defines the live track; false (the live track unchanged, a debug line) when
// a query or a required value failed.
bool DefineKestraTrack(TKestraModuleState& module, TDisplayChanges& changes,
                       TKestraMirrorDatabase* mirror = nullptr);
