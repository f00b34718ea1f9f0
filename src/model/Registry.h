#pragma once

// The competitor registry: finding and adding competitors with their per-car
// settings files, class, section and timing-line look-ups, and the resets
// that begin a new session. Side files are read from ProgramFolder; pictures
// from ExecutableFolder + "CarNumbers/".

#include "model/Globals.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>

// Index of the competitor with this car number that passes the filters (the
// highest such index), adding one when addIfMissing; -1 when none. A filter
// below 0 matches any value, and a competitor without a value of its own
// (ClassNr -1, TransponderID -1, QualID 0 or less) matches every filter.
int32_t FindOrAddCompetitor(const QString& carNumber, int32_t classFilter, bool addIfMissing,
                            int32_t transponderFilter = -1, int32_t qualIdFilter = -1,
                            bool reloadSettings = false);

// Collects the matching competitor indexes in index order into out (as many
// as it holds) and returns how many matched in all.
int32_t FindCompetitorsByNumber(const QString& carNumber, std::span<int32_t> out,
                                int32_t classFilter, int32_t transponderFilter,
                                int32_t qualIdFilter);

// Index of the driver in competitor.Drivers, appended when missing.
int32_t AddTeamDriver(const QString& driverName, TCompetitorInfo& competitor);

void GetClassNameByIndex(int32_t classIndex, QString& className);
int32_t GetClassIndex(const QString& className, bool add);
int32_t GetClassColor(const QString& className);
void SetClassColor(const QString& className, int32_t color);
int32_t GetClassLSPThreshold(const QString& className);

int32_t GetSectionIndex(const QString& sectionName);
int32_t GetSectionIndexByAlias(const QString& alias);
int32_t GetTimeLineIndex(const QString& lineName, bool add);
void GetTimeLineLoopName(int32_t loopIndex, QString& loopName);

int32_t FindLastRunningCar();

std::unique_ptr<TTelemetryObj> CloneTelemetryObj(const TTelemetryObj& source);
// A new owning list with a clone of every item; none for none or on failure.
std::unique_ptr<TTelemetryList> CloneTelemetryList(const TTelemetryList* source);

// Makes `to` what `to = from` makes it, member for member, assigning only
// the texts that are not the same string already and copying the plain
// members as bytes: a record copied again and again (the reference car's
// copy) then costs no reference counting for what stayed the same. A list
// handle that differs, or a record layout it cannot follow, takes the plain
// assignment.
void CopyCompetitor(TCompetitorInfo& to, const TCompetitorInfo& from);
// True when CopyCompetitor follows the record member for member (else it
// always assigns the whole record).
bool CopyCompetitorFollowsMembers();
// The same for a lap record (a car's best lap, its in- and out-lap, copied
// again at every completed lap from a lap they mostly are already).
void CopyLapTimes(TLapTimes& to, const TLapTimes& from);
bool CopyLapTimesFollowsMembers();

// Frees the objects of the competitors, empties LiveCompetitors, cuts
// Scoreboards 0 and 1 to their unused first element and empties ClassLeaders.
void ClearSessionData();
// Resets LiveSessionInfo for a new session and empties ClassLeaders.
void InitSessionInfo();
// A session joined to the one before (qualifying after qualifying): its
// clock, flag totals and flag periods start again from its own start, as
// InitSessionInfo sets them, while its identity and its cars stay.
void RestartSessionClock();
// Writes the car's colours and chart style to "CarColors.ini".
void SaveCarColors(const TCompetitorInfo& competitor);
