#pragma once

// Builders for the lap re-evaluation, projection, delta, pass and time-card
// tests: a fresh model on a two-section track, cars with laps, and a session
// database in a temporary folder.

#include "model/Globals.h"
#include "model/SessionDatabase.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace laptest {

inline void AddLine(const char* name, bool inPit = false)
{
    TTimeLine line;
    line.Name = QString::fromUtf8(name);
    line.IsInPit = inPit;
    LiveTrackData.TimeLines.append(line);
}

inline void AddSection(const char* name, const char* from, const char* to, const char* type, double miles = 0.5)
{
    TSectionData s;
    s.Name = QString::fromUtf8(name);
    s.StartLine = QString::fromUtf8(from);
    s.EndLine = QString::fromUtf8(to);
    s.SectionType = QString::fromUtf8(type);
    s.Length = miles;
    LiveTrackData.Sections.append(s);
}

// Resolution 1 ms, green flag, practice; lines SF, T1, PI (pit), PO (pit);
// sections S1 (SF -> T1) and S2 (T1 -> SF), one mile each way round.
inline void ResetTrack()
{
    ResetModelState();
    LogToDatabase = false;
    LiveSessionInfo.TimeResolution = 1;
    LiveSessionInfo.NullTime = 3;
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    LiveSessionInfo.RunType = QStringLiteral("P");
    AddLine("SF");
    AddLine("T1");
    AddLine("PI", true);
    AddLine("PO", true);
    AddSection("S1", "SF", "T1", "S");
    AddSection("S2", "T1", "SF", "S");
    LiveTrackData.SSections = 2;
    LiveTrackData.ControlLine = QStringLiteral("SF");
    LiveTrackData.ControlLineIndex = 0;
    SectionTimesScratch.setLength(LiveTrackData.Sections.length());
    DisplayCompetitors = LiveCompetitors;
}

inline int32_t AddCar(const QString& number, const char* status = "Active")
{
    TCompetitorInfo c;
    c.CarNumber = number;
    c.CarNo = number;
    c.FirstName = QStringLiteral("Pat");
    c.LastName = QStringLiteral("Driver") + number;
    c.Status = QString::fromLatin1(status);
    c.ClassNr = -1;
    c.TransponderID = -1;
    const int32_t index = LiveCompetitors.append(c);
    DisplayCompetitors = LiveCompetitors;
    return index;
}

// Laps 1..n with these lap times (lap 0 empty), elapsed times adding up, green
// and timed; Laps = n and CurrentLapNumber = n + 1 (no lap in progress stored).
inline void SetLaps(TCompetitorInfo& c, std::initializer_list<int64_t> times)
{
    c.LapTimes.setLength(int32_t(times.size()) + 1);
    int64_t elapsed = 0;
    int32_t k = 1;
    for (int64_t t : times) {
        TLapTimes& lap = c.LapTimes[k];
        elapsed += t;
        lap.Lap = k;
        lap.LapTime = t;
        lap.ElapsedTime = elapsed;
        lap.LapStatus = QStringLiteral("T");
        lap.TrackStatus = QStringLiteral("G");
        ++k;
    }
    c.Laps = int32_t(times.size());
    c.CurrentLapNumber = c.Laps + 1;
    c.ElapsedTime = elapsed;
}

inline void SetSections(TLapTimes& lap, std::initializer_list<int32_t> times)
{
    lap.Sections.setLength(int32_t(times.size()));
    int32_t i = 0;
    for (int32_t t : times) {
        lap.Sections[i].SectionName = LiveTrackData.Sections.isValidIndex(i) ? LiveTrackData.Sections[i].Name : QString();
        lap.Sections[i].SectionTime = t;
        lap.Sections[i].Lap = lap.Lap;
        ++i;
    }
}

// Positions 1.. of an order hold these competitor indexes.
inline void SetOrder(int32_t which, std::initializer_list<int32_t> indexes)
{
    TArrayOfScoreboard& order = Scoreboards[size_t(which)];
    order.setLength(int32_t(indexes.size()) + 1);
    order[0] = TScoreboard {-1, 0};
    int32_t p = 1;
    for (int32_t i : indexes)
        order[p++] = TScoreboard {i, 0};
}

// A session database in a temporary folder, its tables in the file.
struct SessionDb {
    QTemporaryDir dir;

    void open(bool emptyTables = true)
    {
        ProgramFolder = dir.filePath(QStringLiteral("prog/"));
        DatabaseFolder = dir.filePath(QStringLiteral("db/"));
        SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
        LogFolder = dir.filePath(QStringLiteral("log/"));
        QDir().mkpath(ProgramFolder);
        QDir().mkpath(DatabaseFolder);
        QDir().mkpath(LogFolder);
        ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), emptyTables)) << LastErrorText.toStdString();
    }
    ~SessionDb() { CloseSessionDatabases(); }
};

} // namespace laptest
