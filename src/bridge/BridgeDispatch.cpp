#include "bridge/BridgeDispatch.h"

#include <array>
#include <cstring>

namespace {

using G = TObjectGate;

// The decoders are filled in by the issues that build them (ProcessRUN, ProcessRESULTS, ...).
std::array<TBridgeDispatchRow, 30> g_rows = {{
    {"Run", nullptr, TTelemetryBox::None},
    {"Results", nullptr, TTelemetryBox::None, G::Results, G::Results},
    {"Loop", nullptr, TTelemetryBox::None},
    {"Section", nullptr, TTelemetryBox::None},
    {"Segment", nullptr, TTelemetryBox::None},
    {"Sequence", nullptr, TTelemetryBox::None},
    {"Series", nullptr, TTelemetryBox::None},
    {"Track", nullptr, TTelemetryBox::None, G::None, G::Track},
    {"TrackIndex", nullptr, TTelemetryBox::None, G::None, G::TrackIndex},
    {"TrackSolution", nullptr, TTelemetryBox::None},
    {"TrackTemperature", nullptr, TTelemetryBox::None},
    {"Weather", nullptr, TTelemetryBox::None, G::Weather, G::Weather},
    {"Competitor", nullptr, TTelemetryBox::None, G::Competitor, G::Competitor},
    {"Driver", nullptr, TTelemetryBox::None, G::Driver, G::Driver},
    {"EngineMileage", nullptr, TTelemetryBox::None},
    {"Entrant", nullptr, TTelemetryBox::None, G::Entrant, G::Entrant},
    {"Event", nullptr, TTelemetryBox::None, G::Event, G::Event},
    {"Flag", nullptr, TTelemetryBox::None, G::Flag, G::Flag},
    {"Lap", nullptr, TTelemetryBox::None, G::Lap, G::Lap},
    {"LineCrossing", nullptr, TTelemetryBox::None, G::LineCrossing, G::LineCrossing},
    {"PitStop", nullptr, TTelemetryBox::None, G::PitStop, G::PitStop},
    {"SectionTime", nullptr, TTelemetryBox::None, G::SectionTime, G::SectionTime},
    {"Team", nullptr, TTelemetryBox::None, G::Team, G::Team},
    {"TireTypeStatus", nullptr, TTelemetryBox::None},
    {"HeartBeat", nullptr, TTelemetryBox::None},
    {"RacePass", nullptr, TTelemetryBox::None, G::RacePass, G::RacePass},
    {"BaseTelemetry", nullptr, TTelemetryBox::Base, G::BaseTelemetry, G::BaseTelemetry},
    {"TelevisionTelemetry", nullptr, TTelemetryBox::Television, G::TelevisionTelemetry, G::TelevisionTelemetry},
    {"TPMS", nullptr, TTelemetryBox::Tire, G::TireTelemetry, G::TireTelemetry},
    {"ExtendedTelemetry", nullptr, TTelemetryBox::Extended, G::ExtendedTelemetry, G::ExtendedTelemetry},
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
