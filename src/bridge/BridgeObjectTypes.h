#pragma once
// Every bridge object type as one row: the decoder that takes its objects,
// the boxes that admit them, and the mirror table its rows go to. The
// dispatch, the threaded decoding's gates and the mirror database all read
// this table, so a type's facts stand in one place (BridgeObjectTypes.cpp).

#include "bridge/DecoderFrame.h"
#include "platform/Database.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <span>

// The telemetry check box that admits a type's objects, in both decoding modes.
enum class TTelemetryBox : unsigned char { None, Base, Television, Tire, Extended };

// The window's "Object Types" boxes (named "ck" + the type of the row that
// names the gate) that hold a type's lines back in the threaded decoding.
enum class TObjectGate : unsigned char {
    None,
    Competitor,
    Driver,
    Entrant,
    Event,
    Flag,
    Lap,
    LineCrossing,
    PitStop,
    RacePass,
    Results,
    SectionTime,
    Team,
    Track,
    TrackIndex,
    Weather,
};
inline constexpr size_t kObjectGateCount = size_t(TObjectGate::Weather) + 1;

// Which of a type's lines its gate holds back: inserted ("+") lines only, or
// modified ("*") lines as well.
enum class TGateLines : unsigned char { All, InsertedOnly };

struct TMirrorColumn {
    const char* Name;
    lv::ColumnType Type;
    int Size; // characters of a String column; 0 for an unbounded text (a memo)
};

struct TMirrorIndex {
    const char* Name;
    const char* Fields;
};

// A type's mirror table; no Component means the type keeps no table.
struct TMirrorSchema {
    const char* Component = nullptr; // the module's name for its cursor ("tblLap")
    std::span<const TMirrorColumn> Columns {};
    std::span<const TMirrorIndex> Indexes {};
    const char* KeyFields = "Id"; // what the frame locates a row by ("Id;RunId")
};

struct TBridgeObjectType {
    const char* ObjectType; // as the bridge's lines name it, and its mirror table's name
    // The decoder the dispatch starts with; null for a table that only
    // another type's decoder writes (TableOnly then says so).
    TBridgeDecoder Decoder = nullptr;
    bool TableOnly = false;
    TTelemetryBox Box = TTelemetryBox::None;
    TObjectGate Gate = TObjectGate::None;
    TGateLines GateLines = TGateLines::All;
    TMirrorSchema Mirror {};

    bool HasMirrorTable() const { return Mirror.Component != nullptr; }
};

// The rows in the order the mirror database makes its tables.
std::span<const TBridgeObjectType> BridgeObjectTypes();
// The row of a type by its exact name; null for none.
const TBridgeObjectType* FindBridgeObjectType(QByteArrayView objectType);

// "ckCompetitor" ... for the object-type gates: "ck" and the type of the row
// that names the gate; empty for None.
const char* ObjectGateBoxName(TObjectGate gate);

// A type's name as a template argument, for a decoder made from the name alone.
template <size_t N>
struct TObjectTypeName {
    char Text[N] {};
    constexpr TObjectTypeName(const char (&text)[N]) { std::copy_n(text, N, Text); }
};

// The decoder of a type whose mirror row is all it keeps: the frame writes
// each member into the column of its name, in the table's column order.
template <TObjectTypeName Type>
void DecodeMirrorRowOnly(TBridgeDecoderContext& ctx, QByteArrayView json)
{
    static const TDecoderSpec spec {QString::fromLatin1(Type.Text), {}, {}};
    DecodeMirrorObject(ctx, spec, json);
}
