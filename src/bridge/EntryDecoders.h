#pragma once
// What the entry and condition decoders share with their tests: the makes an
// Entrant row gets when the object names none, the car's entry fields, the
// telemetry record of the output feed and the mirror-row helper that the
// decoders with their own key rules use.

#include "model/Records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantList>

#include <functional>

class TBridgeDecoderContext;
namespace lv {
class Table;
class TJsonObject;
} // namespace lv

// The chassis and tyre makes of an Entrant row whose object has none.
inline constexpr const char* DefaultChassisMake = "Dorsey";
inline constexpr const char* DefaultTireMake = "Fairgrip";

// The equipment code of entry field 3: the first letters of chassis, aero,
// engine and tyre make, "D/D/U/F" for none.
QString EquipmentCode(const TCompetitorInfo& car);
// A 64-bit value as the entry fields write it: upper-case hexadecimal, no
// leading zeros.
QString EntryHex(int64_t value);

// "$P": one car's telemetry sample, numbers with "." whatever the locale.
QByteArray ZevloTelemetry(const TCompetitorInfo& car);

// The frame for a decoder with its own key rule: locates the type's mirror row
// by keyFields/key (edit, or append when missing), runs write (which keeps
// lastIndex at the member it is writing) and posts. A failure cancels the row
// and writes the posting lines; false then.
bool UpsertMirrorRow(TBridgeDecoderContext& ctx, const QString& objectType, const lv::TJsonObject& obj,
                     QByteArrayView json, const QString& keyFields, const QVariantList& key,
                     const std::function<void(lv::Table&, int& lastIndex)>& write);
