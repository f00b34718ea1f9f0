#pragma once

// The persistent "TimeCard" table of the session database: one row per lap of
// every car (position, driver, times, gaps, speed, flags, section times,
// push-to-pass use and weather), kept across builds and sessions.

// Makes sure the table exists with a column pair for every timed section of
// the current track (rebuilding it when one is missing), then appends the
// laps of LiveCompetitors it does not hold yet. A row belongs to its session
// (SessionCode), car and elapsed time. False when there is no session
// database or the table could not be made.
bool BuildTimeCardTable();
