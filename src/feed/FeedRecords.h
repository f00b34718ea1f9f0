#pragma once
// What the session-level and crossing records share: the settings they read,
// decimal numbers read with "." whatever the locale, the clock text of a
// date-time, the flag period filled from the session totals, and the state a
// timing line keeps in its reserved bytes.

#include "model/Records.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

// Section "Telemetry": a brake or throttle value at or above these counts as on.
extern int32_t BrakeThreshold;
extern int32_t ThrottleThreshold;
// When not empty the track record decodes this text in place of every "$T".
extern QString CustomTrackRecord;

// A decimal number with "." as its separator, as the feed always writes it,
// whatever the machine's locale: optional sign, digits, optional fraction.
// Surrounding blanks are allowed; anything else is no number.
std::optional<double> FeedDecimal(QByteArrayView text);

// "h:mm:ss" of the time-of-day part of a date-time.
QString ClockText(double dateTime);

// Fills a flag period from the session's totals (times in ticks) and the
// current lap of the leader (element 1 of the running order, when there is one).
void FillFlagPeriod(TFlagInfo& period);

// A row of the FlagTimes table can be written.
bool FlagTimesOpen();
// Makes the last row of FlagTimes the current one and starts editing it; false
// when the table has no rows.
bool EditLastFlagTimesRow();

// The reserved bytes of a timing line hold the time of day of its latest
// crossing (bytes 22..29, ticks) and the wall-clock date-time of it (70..77).
int64_t LineLastCrossingTOD(const TTimeLine& line);
void SetLineLastCrossingTOD(TTimeLine& line, int64_t tod);
double LineLastCrossingAt(const TTimeLine& line);
void SetLineLastCrossingAt(TTimeLine& line, double at);

// A section time keeps the car's brake and throttle totals of the lap in its
// reserved bytes (85..92 and 93..100).
void SetSectionBrakeThrottle(TSectionTimes& section, double brake, double throttle);
double SectionBrake(const TSectionTimes& section);
double SectionThrottle(const TSectionTimes& section);

// The car number of the latest crossing of each timing line, by line name (the
// record has no room for it). Emptied when the track is rebuilt.
QString& LineLastCarNumber(const QString& lineName);
void ForgetLineLastCarNumbers();
// All of them at once, to be put back with the session they belong to.
QHash<QString, QString> LineLastCarNumbers();
void SetLineLastCarNumbers(const QHash<QString, QString>& numbers);
