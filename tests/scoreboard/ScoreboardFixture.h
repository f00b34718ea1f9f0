/*
 * Resets the global model before and after a test, so cars and options do not leak into the next
 * one, and sets up a race session. A test fills LiveCompetitors through Car, At and Order. Refresh
 * then publishes the display set and rebuilds Table from it, so live changes have to be made
 * before that call. Value and OrderedNumbers read the outcome.
 */
#pragma once
// Cars in LiveCompetitors shown through the display set, and one board's
// table refreshed from them.

#include "shell/ProgramOptions.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"
#include "scoreboard/ScoreboardGrid.h"
#include "scoreboard/ScoreboardTable.h"
#include "util/DecimalSeparatorGuard.h"

#include <gtest/gtest.h>

#include <initializer_list>

class ScoreboardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetModelState();
        ResetProgramOptions();
        LiveSessionInfo.RunType = QStringLiteral("R");
        LiveSessionInfo.SessionCode = QStringLiteral("R1");
        LiveSessionInfo.TimeResolution = 10;
        LiveSessionInfo.NullTime = 3;
        LiveSessionInfo.TrackLength = 2.5;
        LiveSessionInfo.ElapsedSeconds = 1000;
    }
    void TearDown() override
    {
        ResetModelState();
        ResetProgramOptions();
    }

    static int32_t Car(const QString& number, int rank, const QString& status = QStringLiteral("Active"))
    {
        TCompetitorInfo c;
        c.CarNumber = number;
        c.Rank = rank;
        c.Status = status;
        // Rank 1 gives transponder 1001, so cars of different rank get different row keys.
        c.TransponderID = 1000 + rank;
        return LiveCompetitors.append(c);
    }
    static TCompetitorInfo& At(int32_t i) { return LiveCompetitors[i]; }

    // The display order (positions 1…) and the road order, element 0 unused.
    static void Order(int k, std::initializer_list<int32_t> cars)
    {
        Scoreboards[k].setLength(0);
        // The blank element puts the first car at position 1.
        Scoreboards[k].append({});
        for (int32_t i : cars)
            Scoreboards[k].append({i, 0});
    }

    TSbRefreshResult Refresh(bool showAll = true, bool autoMode = true)
    {
        PublishDisplaySet();
        TSbRefreshInput in;
        in.View = &m_view;
        in.ShowAll = showAll;
        in.AutoDisplayMode = autoMode;
        in.OwnCarIndex = OwnCarIndex;
        in.PointsTable = &PointsTable;
        return Table.Refresh(in);
    }

    // The value of a field in the row of a car number ("Nr" as the table pads it).
    const TSbValue* Value(const QString& number, const char* field) const
    {
        // Takes the first match in row order, so a number held by two rows yields the earlier one;
        // no match gives null.
        for (int i = 0; i < Table.rowCount(); ++i) {
            const TSbRow& r = Table.row(i);
            if (r.Values[size_t(sbf::idx("Nr"))].S.trimmed() == number)
                return &r.Values[size_t(sbf::idx(field))];
        }
        return nullptr;
    }
    // Follows the sorted order, not the row order that Value walks.
    QStringList OrderedNumbers() const
    {
        QStringList out;
        for (int k = 0; k < Table.rowCount(); ++k)
            out << Table.ordered(k).Values[size_t(sbf::idx("Nr"))].S.trimmed();
        return out;
    }

    TScoreboardTable Table;
    // Expected texts such as "83.456" need a point whatever the locale.
    DecimalSeparatorGuard m_separator{QLatin1Char('.')};

private:
    TDisplayView m_view;
};
