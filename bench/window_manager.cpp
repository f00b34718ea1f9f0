// Measures one RefreshDisplay of the window manager with 12 floating 800 × 600
// windows (each a grid of 8 columns × 30 rows of text) on two 1920 × 1080
// screens: the picture, the monitors and a live thumbnail per window. It runs
// every second on the user-interface thread; the same with every window
// rendered afresh for its thumbnail is the reference. Prints
// name<TAB>value<TAB>unit.

#include "main/WindowManager.h"
#include "platform/SVATimer.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);

    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < 12; ++i) {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("frmBench%1").arg(i));
        auto* layout = new QVBoxLayout(w.get());
        auto* grid = new lv::StringGrid(8, 31, w.get());
        for (int r = 0; r < 31; ++r)
            for (int c = 0; c < 8; ++c)
                grid->setCells(c, r, QStringLiteral("%1:%2.%3").arg(r).arg(c).arg(i * 7 + r));
        layout->addWidget(grid);
        w->setGeometry(100 + (i % 6) * 600, 50 + (i / 6) * 400, 800, 600);
        lv::markAsForm(w.get());
        w->show();
        windows.push_back(std::move(w));
    }
    TfrmWindowManager manager;
    manager.tmrRefreshDisplay->setEnabled(false);
    manager.move(1000, 700);
    manager.show();
    QCoreApplication::processEvents();

    const auto measure = [&](const char* name) {
        for (int i = 0; i < 3; ++i)
            manager.RefreshDisplay();
        std::vector<double> ms;
        for (int i = 0; i < 30; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            manager.RefreshDisplay();
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            QCoreApplication::processEvents(); // paint what changed, as the event loop would
        }
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        std::printf("%s_mean\t%.3f\tms\n", name, sum / ms.size());
        std::printf("%s_median\t%.3f\tms\n", name, ms[ms.size() / 2]);
        std::printf("%s_best\t%.3f\tms\n", name, ms.front());
    };
    // Thumbnails from what each window last painted, then rendered afresh (the plain way).
    measure("window_manager_refresh_12_windows");
    manager.ThumbnailSource = TThumbnailSource::Rendered;
    measure("window_manager_refresh_12_windows_rendered");
    return 0;
}
