/*
 * Prepares the global race model for tests of the running order and supplies short builders for
 * it. SetUp and TearDown both reset the model and the program options, so a test neither inherits
 * state nor leaves any behind. Cars are added first, because the road order is built from the
 * indices that adding them returns. Order arrays keep an unused element 0, so places count from 1,
 * and the helpers that build or read them follow that rule.
 */
#pragma once
// Fixtures of the running-order tests: cars in LiveCompetitors (shown through
// DisplayCompetitors), the merged road order in Scoreboards[8], lines of
// crossings in LapDetails.

#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "popups/RunningOrder.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>

class RunningOrderFixture : public ::testing::Test {
protected:
    // A derived fixture that overrides this has to call it first, or its test starts on whatever
    // the globals held.
    void SetUp() override
    {
        ResetModelState();
        ResetProgramOptions();
        DisplayCompetitors = LiveCompetitors;
        DisplaySessionInfo.RunType = QStringLiteral("R");
        DisplaySessionInfo.TrackStatus = QStringLiteral("G");
        // Ten ticks make a millisecond, so a gap of 150 ticks reads 0.015 s.
        DisplaySessionInfo.TimeResolution = 10;
        DisplaySessionInfo.ElapsedSeconds = 1000;
        LiveSessionInfo.TimeResolution = 10;
        LiveSessionInfo.FirstCarChecker = -1;
    }
    void TearDown() override
    {
        ResetModelState();
        ResetProgramOptions();
    }

    // Adds a car; returns its index.
    static int32_t Car(const QString& number, const QString& status = QStringLiteral("Active"))
    {
        TCompetitorInfo c;
        c.CarNumber = number;
        c.CarNo = number;
        c.Status = status;
        c.Telemetry.LastLine = QStringLiteral("SF");
        c.Telemetry.LastLineInfo = QStringLiteral("G");
        return LiveCompetitors.append(c);
    }
    static TCompetitorInfo& At(int32_t i) { return LiveCompetitors[i]; }

    // The merged road order (element 8) and the cars on track (element 6), element 0 unused.
    static void Road(std::initializer_list<int32_t> cars)
    {
        for (int k : {6, 8}) {
            Scoreboards[k].setLength(0);
            Scoreboards[k].append({});
            for (int32_t i : cars)
                Scoreboards[k].append({i, 0});
        }
        // Places follow the list: for cars {2, 0}, car 2 gets TrackPosition 1 and car 0 gets 2. A
        // car left out keeps its old value.
        int32_t place = 0;
        for (int32_t i : cars)
            LiveCompetitors[i].TrackPosition = ++place;
    }

    static QStringList Numbers(const TRunningOrderArray& order)
    {
        QStringList out;
        // Starts past the unused row 0, so an order of size 0 or 1 gives an empty list.
        for (size_t r = 1; r < order.size(); ++r)
            out << order[r].CarNumber;
        return out;
    }
    static TRunningOrderArray Rows(std::initializer_list<const char*> numbers)
    {
        TRunningOrderArray order(1);
        for (const char* n : numbers) {
            TRunningOrderDetail d;
            d.CarNumber = QString::fromLatin1(n);
            d.LineName = QStringLiteral("SF");
            d.Location = QStringLiteral("T");
            order.push_back(d);
        }
        return order;
    }
    static QStringList List(std::initializer_list<const char*> numbers)
    {
        QStringList out;
        for (const char* n : numbers)
            out << QString::fromLatin1(n);
        return out;
    }

    // One lap of LapDetails per entry: line 0 with these crossings and flag.
    static void Lap(std::initializer_list<const char*> numbers, const char* flag, const char* line = "SF")
    {
        TLapDetails lap;
        TLineCrossings crossings;
        crossings.LineName = QString::fromLatin1(line);
        // The first lap starts at 1000 and the second at 2000, with crossings 10 apart, so times
        // keep rising from lap to lap for up to 100 cars.
        int64_t t = 1000 * (LapDetails.length() + 1);
        for (const char* n : numbers) {
            TCrossingInfo x;
            x.CarNumber = QString::fromLatin1(n);
            x.TrackStatus = QString::fromLatin1(flag);
            x.CrossingStatus = QStringLiteral("T");
            x.ElapsedTime = t;
            x.TimeToLine = 10;
            // Read before the append below, so the first lap is numbered 0.
            x.Lap = LapDetails.length();
            t += 10;
            crossings.Crossings.append(x);
        }
        lap.LineCrossings.append(crossings);
        LapDetails.append(lap);
    }

    // GoogleTest builds a new fixture object for each test, so options and orders set here do not
    // carry over.
    TRunningOrder Order;
};
