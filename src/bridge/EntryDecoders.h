#pragma once
// What the entry and condition decoders share with their tests: the makes an
// Entrant row gets when the object names none, the car's entry fields and the
// telemetry record of the output feed.

#include "model/Records.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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
