#include "bridge/BridgeDispatch.h"

#include <array>
#include <cstring>

namespace {

// The decoders are filled in by the issues that build them (ProcessRUN, ProcessRESULTS, ...).
std::array<TBridgeDispatchRow, 30> g_rows = {{
    {"Run", nullptr, TTelemetryBox::None},
    {"Results", nullptr, TTelemetryBox::None},
    {"Loop", nullptr, TTelemetryBox::None},
    {"Section", nullptr, TTelemetryBox::None},
    {"Segment", nullptr, TTelemetryBox::None},
    {"Sequence", nullptr, TTelemetryBox::None},
    {"Series", nullptr, TTelemetryBox::None},
    {"Track", nullptr, TTelemetryBox::None},
    {"TrackIndex", nullptr, TTelemetryBox::None},
    {"TrackSolution", nullptr, TTelemetryBox::None},
    {"TrackTemperature", nullptr, TTelemetryBox::None},
    {"Weather", nullptr, TTelemetryBox::None},
    {"Competitor", nullptr, TTelemetryBox::None},
    {"Driver", nullptr, TTelemetryBox::None},
    {"EngineMileage", nullptr, TTelemetryBox::None},
    {"Entrant", nullptr, TTelemetryBox::None},
    {"Event", nullptr, TTelemetryBox::None},
    {"Flag", nullptr, TTelemetryBox::None},
    {"Lap", nullptr, TTelemetryBox::None},
    {"LineCrossing", nullptr, TTelemetryBox::None},
    {"PitStop", nullptr, TTelemetryBox::None},
    {"SectionTime", nullptr, TTelemetryBox::None},
    {"Team", nullptr, TTelemetryBox::None},
    {"TireTypeStatus", nullptr, TTelemetryBox::None},
    {"HeartBeat", nullptr, TTelemetryBox::None},
    {"RacePass", nullptr, TTelemetryBox::None},
    {"BaseTelemetry", nullptr, TTelemetryBox::Base},
    {"TelevisionTelemetry", nullptr, TTelemetryBox::Television},
    {"TPMS", nullptr, TTelemetryBox::Tire},
    {"ExtendedTelemetry", nullptr, TTelemetryBox::Extended},
}};

TBridgeDispatchRow* findRow(QByteArrayView type)
{
    for (TBridgeDispatchRow& row : g_rows) {
        if (type == QByteArrayView(row.ObjectType))
            return &row;
    }
    return nullptr;
}

} // namespace

std::span<const TBridgeDispatchRow> BridgeDispatchTable()
{
    return {g_rows.data(), g_rows.size()};
}

const TBridgeDispatchRow* FindBridgeDispatchRow(QByteArrayView objectType)
{
    return findRow(objectType);
}

TBridgeDecoder SetBridgeDecoder(const char* objectType, TBridgeDecoder decoder)
{
    TBridgeDispatchRow* row = findRow(QByteArrayView(objectType, qsizetype(std::strlen(objectType))));
    if (!row)
        return nullptr;
    const TBridgeDecoder old = row->Decoder;
    row->Decoder = decoder;
    return old;
}
