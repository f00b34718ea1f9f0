#pragma once
// The records of the bridge module's output feed ("$" records in the timing
// feed's format) and the CSV track message, each built from the model and
// returned as one line in the feed's 8-bit text, without CR LF. An empty line
// means the record's guard failed: nothing is sent. Nothing here sends.
//
// Number forms of the records: hexadecimal upper case without leading zeros,
// negative values in two's complement (8 digits for 32-bit fields, 16 for
// 64-bit ones); fixed-point with "." whatever the locale; times in seconds
// sent as ticks = Trunc(s x 1000 x TimeResolution); miles sent as inches =
// Trunc(mi x 63360).

#include "model/Records.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// The three-character source tag of the version record (a letter, a dot, a letter).
inline constexpr const char* ZevloSourceTag = "L.V";
inline constexpr const char* ZevloFeedName = "Kestra Zevlo Feed by Ovix, Inc.";

// One row of the mirror database's TrackTemperature table as "$W" reads it.
struct TTrackTemperatureRow {
    QString LoopName;
    double TempFahrenheit = 0;
};

// "$V", "$R", "$T" (track with its sections), "$U" (track with its timing lines).
QByteArray ZevloVersion();
QByteArray ZevloRun(const TSessionInfo& session);
QByteArray ZevloTrack(const TSessionInfo& session, const TTrackData& track);
QByteArray ZevloRPTrack(const TSessionInfo& session, const TTrackData& track);
// "$F": one flag period.
QByteArray ZevloFlag(const TSessionInfo& session, const TFlagInfo& flag);
// "$E": empty when the car has no number.
QByteArray ZevloEntry(const TSessionInfo& session, const TCompetitorInfo& car);
// "$C": the car's current values (the same line whatever lap it stands for).
QByteArray ZevloCompletedLap(const TSessionInfo& session, const TCompetitorInfo& car);
// "$S": empty unless the section has a name and a time above 0.
QByteArray ZevloSection(const TSessionInfo& session, const TCompetitorInfo& car, const TSectionTimes& section);
// "$L": empty unless the crossing has a line name and a time of day above 0.
QByteArray ZevloLineCrossing(const TSessionInfo& session, const TCompetitorInfo& car, const TCrossingInfo& crossing);
// "$W" with the track temperatures at the timing loops.
QByteArray ZevloWeather(const TSessionInfo& session, const QList<TTrackTemperatureRow>& temperatures);
// "$H": counter is the heartbeat count before this one; utcNow (a date-time in
// UTC) stands in for the time of day while the feed has given none.
QByteArray ZevloHeartBeat(const TSessionInfo& session, const TTrackData& track, int64_t counter, double utcNow);
// "$X".
QByteArray ZevloRPHeartbeat(const TSessionInfo& session, const TTrackData& track, int64_t counter);

// The flag letter of "$H" for the session's state.
QString HeartBeatFlag(const TSessionInfo& session);

// The CSV track message of the track server: track, lap entry and every
// section but "STOPTIME", lengths in inches.
QByteArray VantelTrackMessage(const TTrackData& track);

// The number forms, for the records and their tests.
QByteArray ZevloHex32(int32_t value, int minDigits = 1);
QByteArray ZevloHex64(int64_t value, int minDigits = 1);
QByteArray ZevloFixed(double value, int decimals);
int64_t ZevloTicks(double seconds, int32_t timeResolution);
int64_t ZevloInches(double miles);
int64_t ZevloUnixTime(double dateTime);
