#pragma once
// The one dispatch table of bridge object types: which decoder takes an
// object of each type, and for the telemetry kinds which check box admits
// them. A type not in the table is listed by its member names instead. A row
// whose decoder is not set yet takes its objects without doing anything.

#include "bridge/DecoderFrame.h"
#include "bridge/KestraModule.h"

#include <QByteArrayView>

#include <span>

enum class TTelemetryBox : unsigned char { None, Base, Television, Tire, Extended };

struct TBridgeDispatchRow {
    const char* ObjectType;
    TBridgeDecoder Decoder;
    TTelemetryBox Box;
    // The threaded decoding's gates for "*" and "+" lines.
    TObjectGate ModifiedGate = TObjectGate::None;
    TObjectGate InsertedGate = TObjectGate::None;
};

// The rows in table order (exact, case-sensitive comparison; the first match wins).
std::span<const TBridgeDispatchRow> BridgeDispatchTable();
const TBridgeDispatchRow* FindBridgeDispatchRow(QByteArrayView objectType);
// Sets a row's decoder (start-up, tests); returns the former one. False-y
// (null) for a type the table does not hold.
TBridgeDecoder SetBridgeDecoder(const char* objectType, TBridgeDecoder decoder);
