#pragma once
// The object decoders the rows of BridgeObjectTypes.cpp name, by family
// (each family's file holds its own), and the setting of the dispatch
// table's decoders from those rows.

#include "bridge/DecoderFrame.h"

#include <QByteArrayView>

// Sets every dispatch row's decoder to its type's own.
void RegisterBridgeDecoders();
// The same when no row of the dispatch table has a decoder yet; a table that
// has some (registered before, or set by a test) stays as it is.
void EnsureBridgeDecoders();

// RunDecoders.cpp
void ProcessEVENT(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessRUN(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessSERIES(TBridgeDecoderContext& ctx, QByteArrayView json);
// TrackDecoders.cpp
void ProcessTrack(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessTrackIndex(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessTrackSolution(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessLoop(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessSection(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessSequence(TBridgeDecoderContext& ctx, QByteArrayView json);
// EntryDecoders.cpp
void ProcessCOMPETITOR(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessDRIVER(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessENTRANT(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessENGINEMILEAGE(TBridgeDecoderContext& ctx, QByteArrayView json);
// ConditionDecoders.cpp
void ProcessTRACKTEMPERATURE(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessWeather(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessHEARTBEAT(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessTelemetry(TBridgeDecoderContext& ctx, QByteArrayView json); // every telemetry kind
// LapDecoders.cpp
void ProcessLAP(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessLINECROSSING(TBridgeDecoderContext& ctx, QByteArrayView json);
// SectionDecoders.cpp
void ProcessSECTIONTIME(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessFLAG(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessPITSTOP(TBridgeDecoderContext& ctx, QByteArrayView json);
void ProcessRACEPASS(TBridgeDecoderContext& ctx, QByteArrayView json);
// ResultsDecoders.cpp
void ProcessRESULTS(TBridgeDecoderContext& ctx, QByteArrayView json);
