#pragma once
// Small helpers the object decoders share: optional JSON members and the
// posting-error pair for a value inside an object.

#include "bridge/BridgeText.h"
#include "bridge/DecoderFrame.h"
#include "util/Json.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The member's value, or null when the object has none.
inline const lv::TJson* JsonMember(const lv::TJsonObject& obj, QStringView name)
{
    return obj.GetMember(name);
}
inline const lv::TJsonObject* JsonObjectMember(const lv::TJsonObject& obj, QStringView name)
{
    const lv::TJson* v = obj.GetMember(name);
    return v && v->IsObject() ? static_cast<const lv::TJsonObject*>(v) : nullptr;
}

// "*** ERROR Posting <heading><member> (<index>) =<value>) @<now> ***" and
// "> <json> <", as the frame writes them, for a member it did not name.
inline void BridgePostingError(TBridgeDecoderContext& ctx, const QString& heading, const lv::TJsonObject& obj,
                               int index, QByteArrayView json)
{
    try {
        ctx.DebugLog(QStringLiteral("*** ERROR Posting ") + heading + obj.GetMemberName(index) + QStringLiteral(" (")
                     + QString::number(index) + QStringLiteral(") =") + obj.GetMemberValue(index)->ToString(true, false, 2)
                     + QStringLiteral(") @") + KestraStamp(ctx.Now(), TStamp::DateTime) + QStringLiteral(" ***"));
        ctx.DebugLog(QStringLiteral("> ") + QString::fromUtf8(json) + QStringLiteral(" <"));
    } catch (...) {
    }
}
