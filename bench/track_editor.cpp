// Measures the track editor's Save and "Regenerate SectionTimes" on the real
// main window holding a decoded 24-hour, 60-car race: Save rebuilds the timing
// lines and every car's section times and stores the track; Regenerate
// rebuilds every car's section times from its line crossings. Users wait on
// both mid-session. Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "app/ProgramWindows.h"
#include "main/MainWindow.h"
#include "platform/ui/Dialogs.h"
#include "setup/SetupWindow.h"
#include "setup/TrackEditorPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Runs the main window offline on a generated race, opens the setup window on its track editor
// page and calls the page's two operations directly. The feed has to be decoded before the page is
// used, since both operations work on the cars' recorded laps. The regenerate runs start from the
// state the five saves leave behind. Lap and section counts are printed last to show how much data
// the timings cover.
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
    // Messages are swallowed and every question is answered yes, so no dialog can stop a run to
    // wait for a user.
    lv::setDialogHandlers({[](const QString&, lv::MessageKind) {}, [](const QString&) { return true; }});

    const std::string stream = lv::feedsim::RaceGenerator(lv::bench::BenchRace(hours, 10)).generateAll();
    TfrmMain::TStartup startup;
    startup.Arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")};
    startup.Install = [](TfrmMain*) { return true; };
    auto* w = new TfrmMain(startup);
    w->show();
    QCoreApplication::processEvents();
    // Decoding dereferences this pointer, so a window that came up without a processor ends the
    // run.
    if (!w->FeedProcessor)
        return 1;
    lv::bench::DecodeWholeLog(*w->FeedProcessor, stream);
    w->UpdateDisplays();

    ConnectSetupToMain();
    auto* setup = new TfrmSetup();
    SetupLink = setup;
    setup->SelectPage(QStringLiteral("tabTrackEditor"));
    setup->show();
    QCoreApplication::processEvents();
    TTrackEditorPage* page = setup->TrackEditor;

    // Runs the operation the given number of times and prints the middle time: of five sorted
    // runs, the third.
    const auto measure = [](const char* name, int runs, auto&& run) {
        std::vector<double> ms;
        for (int k = 0; k < runs; ++k) {
            QElapsedTimer t;
            t.start();
            run();
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s\t%.3f\tms\n", name, ms[ms.size() / 2]);
    };
    measure("track_editor_save_24h_60cars_median", 5, [page] { page->SaveTrackConfiguration(); });
    measure("track_editor_regenerate_24h_60cars_median", 5, [page] { page->RegenerateSectionTImes(); });
    int laps = 0;
    for (const TCompetitorInfo& c : LiveCompetitors)
        laps += c.Laps;
    std::printf("track_editor_laps\t%d\tlaps\n", laps);
    std::printf("track_editor_sections\t%d\tsections\n", int(LiveTrackData.Sections.length()));
    // The setup window goes first, while the main window it was connected to still exists.
    delete setup;
    delete w;
    return 0;
}
