// Measures the stint report on 60 cars of 25 stints each (30 laps a stint):
// one refresh with "Include All Cars" (rows built, the report's table
// refilled, the grid's rows read), and one stint edit answered at once
// (applied, the car's totals, the session's Stints table rewritten, the
// report refreshed). Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "analysis/StintReport.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/Stints.h"
#include "shell/PopupSupport.h"
#include "util/ui/DatasetModel.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Builds a synthetic race directly in the model and times the stint report on it. MakeCars fills
// LiveCompetitors, SaveStintsToTable carries the stints over to the session's table, and a report
// window is then opened on that state. Both figures keep the fastest of several runs, which
// filters out disturbance from the rest of the machine. Order matters: the model is reset and the
// database created before any car is entered, and the edits come after the refresh runs because
// they change the data.
double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

constexpr int kCars = 60;
constexpr int kStints = 25;
constexpr int kLapsPerStint = 30;
constexpr int32_t kLap = 90000;

void MakeCars()
{
    LiveSessionInfo.TimeResolution = 1;
    LiveSessionInfo.NullTime = 3;
    LiveSessionInfo.StartTime = 14 * 3600000;
    const int laps = kStints * kLapsPerStint;
    // 750 laps of 90,000 ms give 67,500 seconds.
    LiveSessionInfo.ElapsedSeconds = double(laps) * kLap / 1000.0;
    for (int n = 1; n <= kCars; ++n) {
        const int32_t i = FindOrAddCompetitor(QString::number(n), -1, true);
        TCompetitorInfo& c = LiveCompetitors[i];
        c.ClassName = QStringLiteral("GT");
        c.Rank = n;
        c.CurrentLapNumber = laps;
        c.Laps = laps;
        // Laps are indexed by their number from 1, so one extra element is needed and element 0
        // stays unfilled.
        c.LapTimes.setLength(laps + 1);
        for (int l = 1; l <= laps; ++l) {
            TLapTimes& lap = c.LapTimes[l];
            lap.Lap = l;
            // Spreads the times over 90,000 to 90,899 ms without a random source: car 1 has 90,038
            // on lap 1 and 90,026 on lap 25.
            lap.LapTime = kLap + (l * 37 + n) % 900;
            lap.ElapsedTime = int64_t(l) * kLap;
            lap.TrackStatus = l % 40 < 3 ? QStringLiteral("Y") : QStringLiteral("G");
            lap.LapStatus = l % kLapsPerStint == 0 ? QStringLiteral("P") : QStringLiteral("T");
        }
        for (int s = 0; s < kStints; ++s) {
            TStint t;
            t.DriverName = QStringLiteral("Driver ") + QChar(u'A' + s % 3);
            t.StartLap = s * kLapsPerStint + 1;
            // The last stint is left open with end lap and end time 0. Stint index 1 runs from lap
            // 31 to lap 60, or 2,700,000 to 5,400,000 ms.
            t.EndLap = s == kStints - 1 ? 0 : (s + 1) * kLapsPerStint;
            t.StartTime = s * kLapsPerStint * kLap;
            t.EndTime = s == kStints - 1 ? 0 : (s + 1) * kLapsPerStint * kLap;
            t.StartRank = n;
            c.Stints.append(t);
        }
        // Totals are derived from the stints, so this waits until all 25 are appended.
        UpdateStintTotals(c);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ResetModelState();
    lv::bench::UseScratchFolders(dir.path());
    if (!CreateSessionDatabase(dir.path() + QStringLiteral("/Stints.abs"), true))
        std::printf("# no session database: %s\n", qPrintable(LastErrorText));
    MakeCars();
    SaveStintsToTable(true);

    TfrmStintReport report;
    frmStintReport = &report;
    report.Tag = 0;
    report.menus().item(QStringLiteral("mnuIncludeAllCars"))->setChecked(true);
    report.show();
    QCoreApplication::processEvents();

    double best = 1e300;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        report.FormShow(report.menus().item(QStringLiteral("mnuRefresh")));
        best = std::min(best, MsSince(start));
    }
    lv::bench::PrintFigure("stint_report_rows", report.DataSource->rowCount(), "rows");
    lv::bench::PrintFigure("stint_report_refresh_60x25_all_cars", best, "ms");

    // One edit of a middle stint's end lap, answered at once with the defaults but the lap.
    popups::PopupDialogs().InputText = [](const QString&, const QString& prompt, const QString& text) -> std::optional<QString> {
        if (prompt == QLatin1String("EndLap"))
            return QString::number(text.toInt() - 1);
        return text;
    };
    double bestEdit = 1e300;
    for (int i = 0; i < 5; ++i) {
        // Each pass edits another row from the middle on: with 1,500 rows, 750 to 754.
        const int row = report.DataSource->rowCount() / 2 + i;
        report.dbgResults->setCurrentIndex(report.DataSource->index(row, 0));
        // Started after the row is selected, so the selection isn't timed.
        const auto start = std::chrono::steady_clock::now();
        report.EditStintDialog(QStringLiteral("Lap_OUT"));
        bestEdit = std::min(bestEdit, MsSince(start));
    }
    lv::bench::PrintFigure("stint_report_edit_60x25", bestEdit, "ms");
    // The global points at a local object, so it is cleared before that object is destroyed.
    frmStintReport = nullptr;
    return 0;
}
