// Measures the 500 ms display tick of the real main window with the results
// grid and the status grid visible and every registered window kind open, on
// a 60-car race: the change notice of the pass, the tick's syncs and every
// window's draw, and painting the two grids into an offscreen image. The race is decoded by the processing loop in slices of
// half a second of feed, one tick after each slice, as a live session runs.
// Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "app/ProgramWindows.h"
#include "main/MainWindow.h"
#include "main/ResultsGridView.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "popups/TimeCard.h"
#include "trackmap/TrackIni.h"
#include "platform/ui/Panel.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "util/IniFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Processor time of this thread: on a loaded machine it moves far less than
// the wall clock with what others run.
double ThreadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LapvaneBench"));
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    lv::bench::UseScratchFolders(dir.path());
    lv::setDialogHandlers({[](const QString&, lv::MessageKind) {}, [](const QString&) { return false; }});
    // No map file here: the map's "Load Track Map" question is answered as cancelled.
    MapDialogs.OpenFile = [](const QString&, const QString&, const QString&, const QString&) -> std::optional<QString> {
        return std::nullopt;
    };

    lv::feedsim::GeneratorOptions options;
    options.cars = 60;
    options.sections = 6;
    options.durationHours = 1.0;
    options.stopAfterSec = 1800;
    options.seed = 7;
    lv::feedsim::RaceGenerator generator(options);
    const std::string stream = generator.generateAll();
    // Lines in order; the last half minute of feed is measured tick by tick.
    std::vector<std::string_view> lines;
    for (size_t p = 0; p < stream.size();) {
        const size_t nl = stream.find('\n', p);
        const size_t end = nl == std::string::npos ? stream.size() : nl + 1;
        lines.emplace_back(stream.data() + p, end - p);
        p = end;
    }
    const size_t perTick = std::max<size_t>(1, lines.size() / size_t(options.stopAfterSec * 2));
    const int ticks = 60;
    const size_t warm = lines.size() > perTick * ticks ? lines.size() - perTick * ticks : 0;

    // Every window library, as the program registers them.
    RegisterProgramWindows();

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
    // Every kind open and shown: the start-up windows and one of each numbered kind.
    CreateStartupWindows();
    int windowsOpen = 0;
    for (const TWindowKind& kind : WindowKinds()) {
        QWidget* window = kind.AtStartup ? StartupWindow(kind.Name) : CreateWindowOf(QString::fromLatin1(kind.Name), 1);
        if (!window || QLatin1String(kind.Name) == QLatin1String("frmAlert"))
            continue;
        window->show();
        ++windowsOpen;
    }
    if (TfrmTimeCard::ShowForCar(QString()))
        ++windowsOpen;
    QCoreApplication::processEvents();
    const auto feed = [&](size_t from, size_t to) {
        std::string chunk;
        for (size_t i = from; i < to && i < lines.size(); ++i)
            chunk.append(lines[i]);
        lv::bench::DecodeWholeLog(*w->FeedProcessor, chunk);
    };
    feed(0, warm);
    w->UpdateDisplays();

    // The two grids the tick draws, painted as the screen would show them.
    QWidget* grids[] = {w->sgdSessionStatus, w->sgdSessionResults};
    QImage image(w->pnlSessionResults->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> tickMs;
    std::vector<double> paintMs;
    std::vector<double> drawMs;
    std::vector<double> cpuMs;
    std::vector<double> paintCpuMs;
    int drawnResults = 0;
    for (int k = 0; k < ticks; ++k) {
        feed(warm + size_t(k) * perTick, warm + size_t(k + 1) * perTick);
        QElapsedTimer t;
        const double cpuStart = ThreadCpuMs();
        t.start();
        const int64_t before = w->displayTick().Ticks;
        w->triggerUpdateDisplays();
        const double tickPart = t.nsecsElapsed() / 1e6;
        const double cpuTick = ThreadCpuMs();
        drawnResults += w->displayTick().Ticks > before ? 1 : 0;
        QPainter painter(&image);
        for (QWidget* g : grids)
            g->render(&painter, g->mapTo(w->pnlSessionResults, QPoint()));
        painter.end();
        const double all = t.nsecsElapsed() / 1e6;
        const double cpuEnd = ThreadCpuMs();
        cpuMs.push_back(cpuEnd - cpuStart);
        paintCpuMs.push_back(cpuEnd - cpuTick);
        tickMs.push_back(all);
        paintMs.push_back(all - tickPart);
        drawMs.push_back(tickPart);
    }
    std::sort(tickMs.begin(), tickMs.end());
    std::sort(paintMs.begin(), paintMs.end());
    std::sort(drawMs.begin(), drawMs.end());
    double sum = 0;
    for (double v : tickMs)
        sum += v;
    std::printf("display_tick_60_cars_mean\t%.3f\tms\n", sum / double(tickMs.size()));
    std::printf("display_tick_60_cars_median\t%.3f\tms\n", tickMs[tickMs.size() / 2]);
    std::printf("display_tick_60_cars_p90\t%.3f\tms\n", tickMs[tickMs.size() * 9 / 10]);
    std::printf("display_tick_paint_median\t%.3f\tms\n", paintMs[paintMs.size() / 2]);
    std::printf("display_tick_without_paint_median\t%.3f\tms\n", drawMs[drawMs.size() / 2]);
    std::printf("display_tick_cpu_median\t%.3f\tms\n", Median(cpuMs));
    std::printf("display_tick_paint_cpu_median\t%.3f\tms\n", Median(paintCpuMs));
    std::printf("display_tick_lines_per_tick\t%zu\tlines\n", perTick);
    std::printf("display_tick_windows_open\t%d\twindows\n", windowsOpen);
    std::fprintf(stderr, "%d ticks ran, %d cars in the grid\n", drawnResults, int(LiveCompetitors.length()));
    DestroyStartupWindows();
    delete w;
    return 0;
}
