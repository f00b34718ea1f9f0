/*
 * Fills the dispatch table with the decoder of each row's type, either unconditionally or, through
 * EnsureBridgeDecoders, only while no row has one yet.
 */
#include "bridge/Decoders.h"

#include "bridge/BridgeDispatch.h"

#include <algorithm>
#include <span>

void RegisterBridgeDecoders()
{
    for (const TBridgeDispatchRow& row : BridgeDispatchTable())
        SetBridgeDecoder(row.ObjectType, row.Type->Decoder);
}

void EnsureBridgeDecoders()
{
    const std::span<const TBridgeDispatchRow> rows = BridgeDispatchTable();
    if (std::none_of(rows.begin(), rows.end(), [](const TBridgeDispatchRow& row) { return row.Decoder != nullptr; }))
        RegisterBridgeDecoders();
}
