// The telemetry table: one timer tick with 60 cars and the 29 default
// columns, every sample changed before each tick (so every cell is written),
// and the same with the repaint that follows in the event loop. Prints
// name<TAB>value<TAB>unit lines; argument: cars (60).

#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Install.h"
#include "platform/ui/StringGrid.h"
#include "telemetry/TelemetryTable.h"

#include <QApplication>
#include <QStyledItemDelegate>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Times the telemetry table's timer handler by calling it directly, in three settings: with new
// samples, with unchanged samples, and with Qt's stock delegate. NextSamples writes into
// LiveCompetitors, the handler brings the table up to date, and processEvents lets the pending
// repaint run. The cars must be entered before the table is built. The stock delegate comes last
// because it stays installed on the grid. Medians are reported, so a few slow rounds don't shift a
// figure.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.4f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

// Takes its own copy, so sorting leaves the caller's order alone. The vector must not be empty;
// with an even count the upper middle value is returned, index 150 of 300.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// New values in every car's sample, as a pass of 10 Hz telemetry leaves them.
void NextSamples(std::mt19937& rng)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        TTelemetryData& s = LiveCompetitors[i].Telemetry;
        s.Source = QStringLiteral("LoA");
        s.Speed = 40 + 160 * u(rng);
        s.RPM = 2000 + 9000 * u(rng);
        // The draw lies in 0 to just under 1, so truncation gives gears 1 to 6: 0.5 becomes 3 and
        // then gear 4.
        s.Gear = 1 + int(u(rng) * 6);
        s.Brake = 100 * u(rng);
        s.Throttle = 100 * u(rng);
        s.Steering = u(rng) - 0.5;
        s.Distance = 4000 * u(rng);
        s.TimeOfDayMs = 50000000 + 1e6 * u(rng);
        // One draw is shared by all four wheels; the temperatures below do the same with their own
        // draw.
        s.FLP = s.FRP = s.RLP = s.RRP = 1 + 2 * u(rng);
        s.FLT = s.FRT = s.RLT = s.RRT = 80 + 10 * u(rng);
        s.GPSLatitude = 39.79 + u(rng) / 100;
        s.GPSLongitude = -86.23 + u(rng) / 100;
        s.GPSAltitude = 215;
        s.MaxSpeed = 220;
        s.MaxRPM = 11800;
        s.OTRemain = 150 * u(rng);
        s.SampleCount += 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is told of the program name alone, so the car count isn't seen as a Qt option.
    // QApplication keeps a reference to this variable, which therefore has to outlive it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // A missing, non-numeric, zero or negative argument falls back to 60.
    const int cars = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 60;
    QTemporaryDir dir;
    lv::ProgramFolder = dir.path() + QStringLiteral("/");
    lv::SettingsBaseName = lv::ProgramFolder + QStringLiteral("bench");
    for (int i = 1; i <= cars; ++i) {
        const int32_t c = FindOrAddCompetitor(QString::number(i), -1, true);
        LiveCompetitors[c].Status = QStringLiteral("Active");
        LiveCompetitors[c].Rank = i;
        LiveCompetitors[c].Telemetry.CountStart = 46000;
    }
    DisplayCompetitors = LiveCompetitors;
    TfrmTelemetryTable table;
    table.Undock();
    table.resize(1600, 1200);
    table.show();
    QCoreApplication::processEvents();
    std::printf("columns: %d, rows: %d\n", table.sgdTelemetry->colCount(), table.sgdTelemetry->rowCount());

    // The fixed seed repeats the same sequence of samples on every run.
    std::mt19937 rng(11);
    constexpr int kRounds = 300;
    std::vector<double> tick;
    std::vector<double> painted;
    for (int i = 0; i < kRounds; ++i) {
        NextSamples(rng);
        const auto start = std::chrono::steady_clock::now();
        table.tmrUpdateTelemetryTimer();
        tick.push_back(SecondsSince(start) * 1000.0);
        QCoreApplication::processEvents();
        // Measured from the same start as the tick, so this figure contains the tick as well as
        // the repaint.
        painted.push_back(SecondsSince(start) * 1000.0);
    }
    // A tick with nothing changed: texts compared, nothing signalled.
    std::vector<double> same;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        table.tmrUpdateTelemetryTimer();
        same.push_back(SecondsSince(start) * 1000.0);
    }
    // The same repaint with Qt's own delegate: what the view costs without our painting.
    table.sgdTelemetry->setItemDelegate(new QStyledItemDelegate(&table));
    std::vector<double> plain;
    for (int i = 0; i < kRounds / 3; ++i) {
        NextSamples(rng);
        const auto start = std::chrono::steady_clock::now();
        table.tmrUpdateTelemetryTimer();
        QCoreApplication::processEvents();
        plain.push_back(SecondsSince(start) * 1000.0);
    }
    Print("telemetry_table_tick_60_cars_median", Median(tick), "ms");
    Print("telemetry_table_tick_and_paint_qt_delegate_60_cars_median", Median(plain), "ms");
    Print("telemetry_table_tick_and_paint_60_cars_median", Median(painted), "ms");
    Print("telemetry_table_tick_unchanged_60_cars_median", Median(same), "ms");
    return 0;
}
