/*
 * Maps bridge object types to decoders through one table, built when rows() is first called and
 * never resized afterwards, so a row pointer that FindBridgeDispatchRow hands out stays valid
 * while SetBridgeDecoder swaps the decoder in it.
 */
#include "bridge/BridgeDispatch.h"

#include <cstring>
#include <vector>

namespace {

// Built once from the object types; only the decoders change after.
std::vector<TBridgeDispatchRow>& rows()
{
    static std::vector<TBridgeDispatchRow> table = [] {
        std::vector<TBridgeDispatchRow> out;
        for (const TBridgeObjectType& type : BridgeObjectTypes()) {
            if (!type.TableOnly)
                out.push_back({type.ObjectType, nullptr, &type});
        }
        return out;
    }();
    return table;
}

TBridgeDispatchRow* findRow(QByteArrayView type)
{
    for (TBridgeDispatchRow& row : rows()) {
        // The lengths count too: a type that is only the beginning of another does not match it.
        if (type == QByteArrayView(row.ObjectType, qsizetype(std::strlen(row.ObjectType))))
            return &row;
    }
    return nullptr;
}

} // namespace

std::span<const TBridgeDispatchRow> BridgeDispatchTable()
{
    return rows();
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
