#pragma once
// The dispatch of bridge object lines: a row per object type of
// BridgeObjectTypes() that has lines of its own, with the decoder in use. A
// type not in the table is listed by its member names instead. A row starts
// without its decoder (RegisterBridgeDecoders sets the types' own; tests set
// theirs) and takes its objects without doing anything until then.

#include "bridge/BridgeObjectTypes.h"
#include "bridge/DecoderFrame.h"

#include <QByteArrayView>

#include <span>

struct TBridgeDispatchRow {
    const char* ObjectType;
    TBridgeDecoder Decoder;
    const TBridgeObjectType* Type; // the type's row: its boxes and gate
};

// The rows in the object types' order (exact, case-sensitive comparison).
std::span<const TBridgeDispatchRow> BridgeDispatchTable();
const TBridgeDispatchRow* FindBridgeDispatchRow(QByteArrayView objectType);
// Sets a row's decoder (start-up, tests); returns the former one. False-y
// (null) for a type the table does not hold.
TBridgeDecoder SetBridgeDecoder(const char* objectType, TBridgeDecoder decoder);

