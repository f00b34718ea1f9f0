// Measures one click of a display option on the real main window after a
// generated 24-hour, 60-car race was decoded into it: toggleMenuItem applies
// every option at once, recomputes the non-tow laps and the lap deltas of
// every car and refreshes the window. Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "app/ProgramWindows.h"
#include "main/MainWindow.h"
#include "model/FuelPlan.h"
#include "model/LapDeltas.h"
#include "model/LapFlags.h"
#include "platform/ui/Dialogs.h"
#include "setup/SetupWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LapvaneBench"));
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    lv::bench::UseScratchFolders(dir.path());
    lv::setDialogHandlers({[](const QString&, lv::MessageKind) {}, [](const QString&) { return false; }});

    lv::feedsim::GeneratorOptions options;
    options.cars = 60;
    options.sections = 10;
    options.durationHours = hours > 0 ? hours : 24.0;
    options.seed = 1;
    lv::feedsim::RaceGenerator generator(options);
    const std::string stream = generator.generateAll();

    TfrmMain::TStartup startup;
    startup.Arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")};
    startup.Install = [](TfrmMain*) { return true; };
    auto* w = new TfrmMain(startup);
    w->resize(1600, 1000);
    w->show();
    QCoreApplication::processEvents();
    if (!w->FeedProcessor) {
        std::fprintf(stderr, "no feed processor\n");
        return 1;
    }
    lv::bench::DecodeWholeLog(*w->FeedProcessor, stream);
    w->UpdateDisplays();
    int laps = 0;
    for (const TCompetitorInfo& c : LiveCompetitors)
        laps += c.Laps;

    // "m:ss.nnn" asks nothing and changes what every time shows; each click is a whole apply.
    QAction* option = w->menus().item(QStringLiteral("mnuShowMinutes"));
    std::vector<double> ms;
    for (int k = 0; k < 21; ++k) {
        QElapsedTimer t;
        t.start();
        option->trigger();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // For a profile: the click alone, over and over.
    if (const int repeat = qEnvironmentVariableIntValue("LV_TOGGLE_REPEAT"); repeat > 0) {
        for (int k = 0; k < repeat; ++k)
            option->trigger();
    }
    // Its parts, each alone.
    const auto part = [](const char* name, auto&& run) {
        std::vector<double> t;
        for (int k = 0; k < 7; ++k) {
            QElapsedTimer e;
            e.start();
            run();
            t.push_back(e.nsecsElapsed() / 1e6);
        }
        std::sort(t.begin(), t.end());
        std::printf("%s\t%.3f\tms\n", name, t[t.size() / 2]);
    };
    part("toggle_option_part_non_tow_laps", [] { RecalculateNonTowLaps(); });
    part("toggle_option_part_lap_deltas", [] { RefreshAllLapDeltas(); });
    part("toggle_option_part_titles", [w] { w->SetResultTitles(nullptr); });
    part("toggle_option_part_refresh", [w] { w->UpdateDisplays(); });
    part("toggle_option_part_apply_without_sender", [w] { w->toggleMenuItem(nullptr); });
    part("toggle_option_part_fuel_windows", [] { CalculateFuelWindows(); });
    std::printf("toggle_option_24h_60cars_median\t%.3f\tms\n", ms[ms.size() / 2]);
    std::printf("toggle_option_24h_60cars_max\t%.3f\tms\n", ms.back());

    // The same click with the setup window shown: the apply ends by copying
    // every option into its boxes, and a box that changes applies once more.
    ConnectSetupToMain();
    auto* setup = new TfrmSetup();
    SetupLink = setup;
    setup->show();
    QCoreApplication::processEvents();
    std::vector<double> shown;
    for (int k = 0; k < 21; ++k) {
        QElapsedTimer t;
        t.start();
        option->trigger();
        shown.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(shown.begin(), shown.end());
    part("toggle_option_part_setup_refresh", [setup] { setup->RefreshSettings(); });
    std::printf("toggle_option_setup_shown_24h_60cars_median\t%.3f\tms\n", shown[shown.size() / 2]);
    std::printf("toggle_option_setup_shown_24h_60cars_max\t%.3f\tms\n", shown.back());
    delete setup;
    std::printf("toggle_option_laps\t%d\tlaps\n", laps);
    std::fprintf(stderr, "%d cars\n", int(LiveCompetitors.length()));
    delete w;
    return 0;
}
