/*
 * Copies a telemetry sample into a record tied to a lap, and derives from the session's tick rate
 * how many decimals its times carry. The two functions are independent and change nothing but
 * their own results.
 */
#include "model/Records.h"

#include <algorithm>
#include <cstring>

// Copies field by field, so a field added to both types keeps its default in the result until it
// is also assigned here. The lap comes from the caller, not from the sample.
TTelemetryObj TTelemetryObj::FromData(const TTelemetryData& s, int32_t lap)
{
    TTelemetryObj o;
    o.ReceivedAt = s.ReceivedAt;
    o.TOD = s.TOD;
    o.Distance = s.Distance;
    o.Speed = s.Speed;
    o.RPM = s.RPM;
    o.Gear = s.Gear;
    o.Brake = s.Brake;
    o.Throttle = s.Throttle;
    o.Steering = s.Steering;
    // Takes the raw bytes as they are, without conversion. The count is the size of the
    // destination, so the source must hold at least that many bytes.
    std::memcpy(&o.Reserved93Value, s.Reserved93, sizeof o.Reserved93Value);
    o.FLP = s.FLP;
    o.FLT = s.FLT;
    o.FRP = s.FRP;
    o.FRT = s.FRT;
    o.RLP = s.RLP;
    o.RLT = s.RLT;
    o.RRP = s.RRP;
    o.RRT = s.RRT;
    o.Opt1 = s.Opt1;
    o.Opt2 = s.Opt2;
    o.Opt3 = s.Opt3;
    o.Opt4 = s.Opt4;
    o.FuelUsed = s.FuelUsed;
    o.OTRemain = s.OTRemain;
    o.FrontP = s.FrontP;
    o.HeartRate = s.HeartRate;
    o.RespRate = s.RespRate;
    o.BiometricValue3 = s.BiometricValue3;
    o.SkinTemp = s.SkinTemp;
    o.LongAcc = s.LongAcc;
    o.LatAcc = s.LatAcc;
    o.VertAcc = s.VertAcc;
    o.SC1 = s.SC1;
    o.TyreType = s.TyreType;
    o.OTEvent = s.OTEvent;
    o.OTStatus = s.OTStatus;
    o.ServerStatus = s.ServerStatus;
    o.FNF = s.FNF;
    o.GPSAltitude = s.GPSAltitude;
    o.GPSLatitude = s.GPSLatitude;
    o.GPSLongitude = s.GPSLongitude;
    o.LapDistance = s.LapDistance;
    o.SectionPaceRatio = s.SectionPaceRatio;
    o.MaxBrake = s.MaxBrake;
    o.SectionIndex = s.SectionIndex;
    o.TimeLineIndex = s.TimeLineIndex;
    o.TrackLineIndex = s.TrackLineIndex;
    o.LastLine = s.LastLine;
    o.LastLineInfo = s.LastLineInfo;
    o.LastCrossingTime = s.LastCrossingTime;
    o.MaxSpeed = s.MaxSpeed;
    o.MaxSpeedDistance = s.MaxSpeedDistance;
    o.MaxRPM = s.MaxRPM;
    o.MaxRPMDistance = s.MaxRPMDistance;
    o.BrakeOnTOD = s.BrakeOnTOD;
    o.ThrottleOnTOD = s.ThrottleOnTOD;
    o.LapBrakeTime = s.LapBrakeTime;
    o.LapThrottleTime = s.LapThrottleTime;
    o.TimeOfDayMs = s.TimeOfDayMs;
    o.SteeringChangeCount = s.SteeringChangeCount;
    o.Lap = lap;
    return o;
}

// Counts the digits of the ticks per second, less one: a resolution of 10 gives 10000, five
// digits, so 4 decimals. Zero or negative resolutions count as 1, so the result is at least 3.
int SessionTimeDecimals(const TSessionInfo& session)
{
    int digits = 0;
    // Widened before the multiplication, so a large resolution cannot overflow 32 bits.
    for (int64_t perSecond = int64_t(std::max(session.TimeResolution, 1)) * 1000; perSecond > 0; perSecond /= 10)
        ++digits;
    return digits - 1;
}
