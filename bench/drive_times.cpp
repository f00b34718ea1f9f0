// Measures one refresh of the drive-times report on a generated 24-hour,
// 60-car race with three drivers a car (about 25 stints a car) decoded into
// the model and the session database: the Stints rows of every car read,
// every driver's figures worked out and the result table updated in place.
// It runs once a second while the report is shown. Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "analysis/DriveTimesReport.h"
#include "model/Globals.h"
#include "util/ui/DatasetModel.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;

    lv::feedsim::GeneratorOptions race = lv::bench::BenchRace(hours, 10);
    race.driversPerCar = 3;
    lv::feedsim::RaceGenerator generator(race);
    const std::string text = lv::bench::WholeLog(generator);

    QTemporaryDir dir;
    lv::bench::DecodedSession session;
    if (!lv::bench::DecodeWithDatabase(generator, race.trackLengthMiles, text, dir.path(),
                                       dir.path() + QStringLiteral("/db/drive_times.abs"), session))
        return 1;
    DisplaySessionInfo = LiveSessionInfo;
    if (DisplaySessionInfo.SessionDuration <= 0)
        DisplaySessionInfo.SessionDuration = race.durationHours * 3600;

    TfrmDriveTimesReport report;
    report.menus().item(QStringLiteral("mnuShowAll"))->setChecked(true);
    report.menus().item(QStringLiteral("mnuExcludeOtherClasses"))->setChecked(false);
    const int32_t res = DisplaySessionInfo.TimeResolution > 0 ? DisplaySessionInfo.TimeResolution : 1;
    report.DriveTimeWindow = 6 * 3600 * 1000 * res;
    report.DriveTimeMax = 4 * 3600 * 1000 * res;

    const auto first = std::chrono::steady_clock::now();
    report.RefreshDriveTimes();
    lv::bench::PrintFigure("drive_times_first_refresh", lv::bench::SecondsSince(first) * 1000.0, "ms");
    lv::bench::PrintFigure("drive_times_rows", report.DataSource->rowCount(), "rows");
    lv::bench::PrintFigure("drive_times_stint_pairs", report.StintColumns, "pairs");

    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        // The clock moves on between refreshes, as it does live.
        DisplaySessionInfo.ElapsedSeconds -= 1.0;
        const auto start = std::chrono::steady_clock::now();
        report.RefreshDriveTimes();
        times.push_back(lv::bench::SecondsSince(start) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    lv::bench::PrintFigure("drive_times_refresh_median", times[times.size() / 2], "ms");
    lv::bench::PrintFigure("drive_times_refresh_best", times.front(), "ms");
    return report.DataSource->rowCount() > 0 ? 0 : 1;
}
