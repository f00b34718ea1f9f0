#pragma once

// The global state of the timing data model under its own names. Every
// global lives in one TModelState (gModel) and is exported as a reference of
// the same name, so code reads LiveCompetitors[i] or Scoreboards[0] directly.
//
// Session members are those SwapModelState() exchanges as one loaded session;
// the others (options, folders, logs, settings, special line names) belong to
// the program and stay.

#include "model/Records.h"
#include "model/TextLog.h"
#include "util/IniFile.h"

#include <QString>

// The live arrays start with storage of their own, so that the display set
// can share them (DisplayCompetitors = LiveCompetitors) before the first car.
inline TScoreboardSet MakeScoreboardSet()
{
    TScoreboardSet set;
    for (TArrayOfScoreboard& order : set)
        order = TArrayOfScoreboard::withStorage();
    return set;
}

// X(type, name, initial value)
#define LV_MODEL_SESSION_MEMBERS(X)                                              \
    X(ArrayOfCompetitors, LiveCompetitors, ArrayOfCompetitors::withStorage())     \
    X(TCompetitorInfo, OwnCar, {})                                               \
    X(int32_t, OwnCarIndex, -1)                                                  \
    X(TSessionInfo, LiveSessionInfo, {})                                         \
    X(TTrackData, LiveTrackData, {})                                             \
    X(TScoreboardSet, Scoreboards, MakeScoreboardSet())                          \
    X(ArrayOfLeaders, ClassLeaders, {})                                          \
    X(ArrayOfLeaders, ClassLeaders2, {})                                         \
    X(TLapOrder, LapOrder, {})                                                   \
    X(DynArray<TAnnouncements>, Announcements, {})                               \
    X(TLapTimes, OptimalLap, {})                                                 \
    X(TLapTimes, DefaultLap, {})                                                 \
    X(TLapTimes, ReferenceLap, {})                                               \
    X(int32_t, ReferenceLapCount, 1)                                             \
    X(TLapTimes, SpareLap, {})                                                   \
    X(ArrayOfFlagInfo, FlagList, {})                                             \
    X(DynArray<TLapDetails>, LapDetails, {})                                     \
    X(DynArray<TLineCrossings>, LineCrossings, {})                               \
    X(ArrayOfTelemLog, TelemetryLogs, {})                                        \
    X(ArrayOfCompetitors, DisplayCompetitors, {})                                \
    X(TArrayOfScoreboard, DisplayOrder, {})                                      \
    X(TSessionInfo, DisplaySessionInfo, {})                                      \
    X(DynArray<TSectionTimes>, SectionTimesScratch, {})                          \
    X(TLapTimesArray, LapsScratch, {})                                           \
    X(int32_t, PitInLineIndex, -1)                                               \
    X(int32_t, PitOutLineIndex, -1)                                              \
    X(int32_t, PitLaneSectionIndex, -1)                                          \
    X(int32_t, ProjectedLeaderLapTime, 0)                                        \
    X(int32_t, MostImprovedCarIndex, -1)

#define LV_MODEL_PROGRAM_MEMBERS(X)                                              \
    X(TReplayState, ReplayState, {})                                             \
    X(ArrayOfHeatMap, HeatMap, {})                                               \
    X(DynArray<int32_t>, GraphColors, {})                                        \
    X(int32_t, DefaultCarColor, 0)                                               \
    /* "Points.txt": points by finishing position (entry 0 and the one after the last are 0) */ \
    X(DynArray<int32_t>, PointsTable, {})                                        \
    X(int32_t, PointsLapLed, 0)                                                  \
    X(int32_t, PointsMostLed, 0)                                                 \
    /* folders, each ending with a path separator */                            \
    X(QString, ProgramFolder, {})                                                \
    X(QString, SettingsBaseName, {})                                             \
    X(QString, LogFolder, {})                                                    \
    X(QString, DatabaseFolder, {})                                               \
    X(QString, TrackMapFileName, {})                                             \
    /* folder of the executable (car-number pictures); empty = the running program's */ \
    X(QString, ExecutableFolder, {})                                             \
    /* special timing lines */                                                   \
    X(QString, PitLaneLine, QStringLiteral("L2"))                                \
    X(QString, PitInLine, QStringLiteral("PI"))                                  \
    X(QString, PitOutLine, QStringLiteral("PO"))                                 \
    X(QString, BlendLine, QStringLiteral("PO"))                                  \
    X(QString, BlendTrackLine, {})                                               \
    X(QString, StintStartLine, {})                                               \
    X(QString, StintEndLine, {})                                                 \
    X(QString, PitInCommitLine, QStringLiteral("PIC"))                           \
    X(QString, SpeedTrapLines, QStringLiteral(",SF,SFT,T1,T1T,BS,T3,T3T,FS,"))    \
    /* option flags kept in step with the main window */                        \
    X(bool, LogToDatabase, true)                                                 \
    X(bool, TowFilter, false)                                                    \
    X(bool, SectionRankByPercent, false)                                         \
    X(bool, HideInactive, false)                                                 \
    X(bool, ShowMinutes, false)                                                  \
    X(bool, UseIndividualMaxLaps, false)                                         \
    X(double, DefaultFuelCapacity, 18.5) /* US gallons; cars FuelEconomy.ini gives none */ \
    X(bool, UseSectionTime, false)                                               \
    X(int32_t, DisplayPrecision, 0)                                              \
    X(int32_t, LapsToAverage, 3)                                                 \
    X(int32_t, PitMinimumTime, 0)                                                \
    X(int32_t, MinimumCleanGap, 70000)                                           \
    /* texts and files */                                                        \
    X(QString, LastErrorText, {})                                                \
    X(lv::IniFile, SettingsIni, {})                                              \
    X(TTextLog, ErrorLog, {})                                                    \
    X(bool, ShowDiagnostics, false)                                              \
    X(TTextLog, WeatherLogFile, {})

struct TModelState {
#define LV_DECLARE_MODEL_MEMBER(type, name, init) type name = init;
    LV_MODEL_SESSION_MEMBERS(LV_DECLARE_MODEL_MEMBER)
    LV_MODEL_PROGRAM_MEMBERS(LV_DECLARE_MODEL_MEMBER)
#undef LV_DECLARE_MODEL_MEMBER

    TModelState() = default;
    // A state owns the objects of its LiveCompetitors records (pictures,
    // telemetry lists) and the telemetry list of LiveSessionInfo.ReferenceLapA,
    // and frees them when it ends; so it is never copied.
    ~TModelState();
    TModelState(const TModelState&) = delete;
    TModelState& operator=(const TModelState&) = delete;
};

// The one model of the program.
extern TModelState gModel;

#define LV_EXPORT_MODEL_MEMBER(type, name, init) inline type& name = gModel.name;
LV_MODEL_SESSION_MEMBERS(LV_EXPORT_MODEL_MEMBER)
LV_MODEL_PROGRAM_MEMBERS(LV_EXPORT_MODEL_MEMBER)
#undef LV_EXPORT_MODEL_MEMBER

// Exchanges the session members of gModel with those of other in one step
// (a session loaded into a scratch state is swapped in; the old one ends with
// the scratch state). The global references stay valid.
void SwapModelState(TModelState& other);

// Frees every owned object and gives every global, program members included,
// its initial value again (tests, and the end of the program).
void ResetModelState();

// Hands the session members of gModel, as SwapModelState would, to a state
// that is never freed, and leaves gModel's the initial values: for the end
// of the program once nothing more is written, when the system takes the
// whole memory back at once. After a long race freeing the records block
// by block took the process a fifth of a second more to end.
void LeaveSessionToProcessEnd();

// Frees the objects owned by the competitor records of state: pictures and
// telemetry lists (each once, also when copied laps share a list), and clears
// the references to them in the records and in OwnCar. The session's
// reference-lap lists are left alone.
void ReleaseCompetitorObjects(TModelState& state);

// ReleaseCompetitorObjects plus the telemetry lists of the session's
// ReferenceLapA and ReferenceLapB.
void ReleaseOwnedObjects(TModelState& state);
