#pragma once
// What the operator commands of the main window share with the benchmarks.

#include <QString>

#include <cstdint>
#include <functional>

struct TSessionInfo;

// Where the recount finds the cars that passed: the session database's
// crossing log, one query per crossing (the plain form), or the cars' own
// crossings indexed once by line and time.
enum class TPassesSource { Database, Crossings };

// Counts every car's passes again from its line crossings and the session
// database: the counters of every lap and section are cleared first, then each
// crossing after the car's previous one (not after a "K" lap, not under "U",
// "C" or "R") counts the passes between the two. progress, when given, hears
// where the count is at most ten times a second. Returns the crossings looked at.
int64_t RecountPasses(const std::function<void(const QString& text)>& progress = {},
                      TPassesSource source = TPassesSource::Crossings);

// The date-time of a session start typed as a time of day (seconds after
// midnight), on the session's own day: the day that puts it nearest the start
// the session holds (so the same time gives the same start, and a start moved
// past midnight the next day); without one, the session's date; then the day
// nearest the feed's clock, or `now` (this computer's clock) when the session
// knows no date at all.
double TypedStartDateTime(const TSessionInfo& session, double startSeconds, double now);
