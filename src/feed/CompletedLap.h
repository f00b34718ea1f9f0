#pragma once
// The completed-lap record "$C" and the three steps of it that stand on their
// own: the lap's telemetry traces, its fuel since the last stop, and its rows in
// the session database with the completed-lap event.

#include "model/Records.h"
#include "util/NumberText.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// A lap count above this is no race the program can follow: the record is bad.
inline constexpr int32_t MaxPlausibleLaps = 10000;
// Positions beyond this are no place in a field: they are kept on the car but
// not entered into the orders (which would otherwise grow to that size).
inline constexpr int32_t MaxPlausiblePosition = 9999;

// The fields of one "$C" record as read before anything is changed.
struct TCompletedLapFields {
    QByteArrayView SessionCodeField; // f4 as received
    QString SessionCode;             // f4 after its fix-up
    QByteArrayView CarNumber;        // f6
    int32_t TransponderID = 0;       // f7
    std::optional<int32_t> TimeBLeader, LapsBLeader, TimeBPrec, LapsBPrec; // f14..f17
    QByteArrayView Status;           // f20, "Active" when empty
};

// Closes the car's current-lap telemetry at a new lap: trims it, keeps it as
// the last lap's trace and the lap record's, renews the reference laps with
// telemetry and starts the next lap's list.
void ArchiveLapTelemetry(TCompetitorInfo& competitor);

// Fuel (US gallons) used since the last pit stop, for the missed laps and the
// lap just completed. flag is the lap's flag letter.
void UpdateLapFuel(TCompetitorInfo& competitor, QByteArrayView flag);

// What writing the rows leaves the completed-lap record to do.
enum class TLapRowsResult { Continue, Stop, Failed };

// The car's Session row for every record and a SessionLog row for a new lap;
// after a new lap's row, the running minimum gaps restart and onCompletedLap is
// raised. Stop: no table or no class (the record ends quietly); Failed: the
// database refused the rows (neither is written).
TLapRowsResult WriteCompletedLapRows(TCompetitorInfo& competitor, const TCompletedLapFields& fields, bool newLap,
                                     const std::function<void(TCompetitorInfo&, int)>& onCompletedLap);


// The longest lap on track in ticks (MaxTrackTime, or 180 s at the current
// resolution when it is not set).
int64_t EffectiveMaxTrackTime();
