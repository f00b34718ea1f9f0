#include "bridge/Decoders.h"

#include "bridge/BridgeDispatch.h"

#include <algorithm>
#include <span>

void RegisterBridgeDecoders()
{
    RegisterRunDecoders();
    RegisterTrackDecoders();
    RegisterEntryDecoders();
    RegisterLapDecoders();
    RegisterSectionDecoders();
    RegisterResultsDecoders();
}

void EnsureBridgeDecoders()
{
    const std::span<const TBridgeDispatchRow> rows = BridgeDispatchTable();
    if (std::none_of(rows.begin(), rows.end(), [](const TBridgeDispatchRow& row) { return row.Decoder != nullptr; }))
        RegisterBridgeDecoders();
}
