#pragma once

// Small builders shared by the crossing, stint and order tests: a fresh model
// with a simple track, cars and crossings.

#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "util/IniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ordertest {

// A fresh model: resolution 1 ms, green flag, session clock running, and the
// track SF -> T1 -> SF with a pit lane PI -> PO ("L2") and a "LAP" section.
inline void ResetWithTrack(int32_t resolution = 1)
{
    ResetModelState();
    LogToDatabase = false;
    LiveSessionInfo.TimeResolution = resolution;
    LiveSessionInfo.NullTime = resolution == 10 ? 4 : 3;
    LiveSessionInfo.ElapsedSeconds = 100;
    LiveSessionInfo.TrackStatus = QStringLiteral("G");
    LiveSessionInfo.RunType = QStringLiteral("R");

    TTrackData& t = LiveTrackData;
    for (const char* name : {"SF", "T1", "PI", "PO", "SFP"}) {
        TTimeLine line;
        line.Name = QString::fromLatin1(name);
        t.TimeLines.append(line);
    }
    auto section = [&](const char* name, const char* from, const char* to, const char* type) {
        TSectionData s;
        s.Name = QString::fromLatin1(name);
        s.StartLine = QString::fromLatin1(from);
        s.EndLine = QString::fromLatin1(to);
        s.SectionType = QString::fromLatin1(type);
        t.Sections.append(s);
    };
    section("S1", "SF", "T1", "S");
    section("S2", "T1", "SF", "S");
    section("L2", "PI", "PO", "P");
    section("LAP", "SF", "SF", "L");
    t.ControlLine = QStringLiteral("SF");
    t.ControlLineIndex = 0;
    PitInLineIndex = 2;
    PitOutLineIndex = 3;
    DisplayCompetitors = LiveCompetitors;
    DisplayOrder = Scoreboards[0];
}

// Appends a car and returns its index.
inline int32_t AddCar(const QString& number, const char* status = "Active")
{
    TCompetitorInfo c;
    c.CarNumber = number;
    c.CarNo = number;
    c.LastName = QStringLiteral("Driver ") + number;
    c.ClassName = QStringLiteral("GT");
    c.Status = QString::fromLatin1(status);
    c.ClassNr = -1;
    c.TransponderID = -1;
    c.Telemetry.TimeLineIndex = -1;
    const int32_t index = LiveCompetitors.append(c);
    DisplayCompetitors = LiveCompetitors; // the display set is the live session
    return index;
}

inline TCrossingInfo Crossing(const char* line, int64_t tod, int64_t elapsed = 0, const char* flag = "G",
                              int32_t lap = 0, const char* status = "T")
{
    TCrossingInfo x;
    x.TimeLine = QString::fromLatin1(line);
    x.TOD = tod;
    x.ElapsedTime = elapsed;
    x.TrackStatus = QString::fromLatin1(flag);
    x.CrossingStatus = QString::fromLatin1(status);
    x.Lap = lap;
    return x;
}

// Car numbers of an order, position 1 first; "-" for an index with no car.
inline std::vector<QString> numbers(const TArrayOfScoreboard& order)
{
    std::vector<QString> out;
    for (int32_t p = 1; p < order.length(); ++p) {
        const int32_t i = order[p].CompetitorIndex;
        out.push_back(i >= 0 && i < LiveCompetitors.length() ? LiveCompetitors[i].CarNumber : QStringLiteral("-"));
    }
    return out;
}

// The expected car numbers of an order, to compare with numbers().
inline std::vector<QString> list(std::initializer_list<const char*> items)
{
    std::vector<QString> out;
    for (const char* s : items)
        out.push_back(QString::fromLatin1(s));
    return out;
}

// Program and database folders inside dir, the session database kept in
// memory, and "Session.abs" created and open.
inline void OpenSessionDatabaseIn(const QTemporaryDir& dir)
{
    ProgramFolder = dir.filePath(QStringLiteral("prog/"));
    DatabaseFolder = dir.filePath(QStringLiteral("db/"));
    SettingsBaseName = dir.filePath(QStringLiteral("prog/Lapvane"));
    QDir().mkpath(ProgramFolder);
    QDir().mkpath(DatabaseFolder);
    lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    ini.writeBool(QStringLiteral("Database"), QStringLiteral("InMemory"), true);
    ASSERT_TRUE(ini.updateFile());
    ASSERT_TRUE(CreateSessionDatabase(QStringLiteral("Session.abs"), true)) << LastErrorText.toStdString();
}

} // namespace ordertest
