// The per-car value record "$Y" (the car's live rank) and the biometric record
// "$B" (the driver's readings and the car's accelerations). Neither adds a car:
// a car the session does not hold yet is not known to be in it.

#include "feed/FeedModel.h"
#include "feed/RecordFields.h"
#include "feed/TimeGear.h"

namespace {

// The competitor of a car number without adding one; -1 when none. A known car
// costs no text, as for the telemetry record.
int32_t FindKnownCar(QByteArrayView number)
{
    if (number.isEmpty())
        return -1;
    for (int32_t i = LiveCompetitors.length() - 1; i >= 0; --i) {
        if (FeedEquals(LiveCompetitors[i].CarNumber, number))
            return i;
    }
    return -1;
}

} // namespace

THandlerResult TTimeGear::ProcessCarValues(QByteArrayView record)
{
    TFeedFields cut(record);
    QByteArrayView f[10];
    for (int i = 1; i <= 9; ++i)
        f[i] = cut.next();
    // The car number is compared as received.
    const int32_t idx = FeedTrim(f[5]).isEmpty() ? -1 : FindKnownCar(f[5]);
    if (idx < 0)
        return THandlerResult::Status(0);
    // The three values after the rank carry nothing the program keeps, but a
    // record in which any of them is no number is not trusted for the rank.
    std::optional<int32_t> values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = FeedHex32(f[6 + i]);
        if (!values[i])
            return THandlerResult::Fail();
    }
    LiveCompetitors[idx].LiveRank = *values[0];
    return THandlerResult::Status(0);
}

THandlerResult TTimeGear::ProcessBiometric(QByteArrayView record)
{
    TFeedFields cut(record);
    QByteArrayView f[11];
    for (int i = 1; i <= 10; ++i)
        f[i] = cut.next();
    const int32_t idx = FindKnownCar(FeedTrim(f[2]));
    if (idx < 0 || f[3].isEmpty())
        return THandlerResult::Status(0);
    TTelemetryData& s = LiveCompetitors[idx].Telemetry;
    double* const targets[] = {&s.HeartRate, &s.RespRate, &s.BiometricValue3, &s.SkinTemp,
                               &s.LongAcc,   &s.LatAcc,   &s.VertAcc};
    // Stored as read: the first value that is no number ends the record.
    for (int i = 0; i < 7; ++i) {
        const std::optional<double> v = FeedDouble(f[4 + i]);
        if (!v)
            break;
        *targets[i] = *v;
    }
    return THandlerResult::Status(0);
}
