// The running order: one rebuild of the order and its grid texts for 60 cars
// at the end of a generated 1-hour race, and the same race's log decoded by
// the processing loop with the running-order window hidden and with it shown
// and event driven (rebuilt at every crossing). Prints name<TAB>value<TAB>unit
// lines; arguments: hours (1), cars (60).

#include "BenchIngest.h"

#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "platform/Install.h"
#include "popups/RunningOrderWindow.h"
#include "util/IniFile.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace lv::feedsim;

namespace {

using lv::bench::SecondsSince;

void Print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.4f\t%s\n", name, value, unit);
    std::fflush(stdout);
}

// The main window's part for the loop: the crossings and the rebuild go to the window.
class TWindows : public TFeedWindows {
public:
    explicit TWindows(TfrmRunningOrder* window) : m_window(window) {}
    void RecordCrossing(TCompetitorInfo& c) override { m_window->RecordCrossing(c); }
    void RecordBlendedCrossing(TCompetitorInfo& c) override { m_window->RecordBlendedCrossing(c); }
    bool RunningOrderUpdatesOnEvents() const override { return m_window->UpdatesOnEvents(); }
    bool BuildRunningOrder() override
    {
        m_window->BuildOrderOnEvent();
        ++Builds;
        return true;
    }
    int64_t Builds = 0;

private:
    TfrmRunningOrder* m_window;
};

struct TRun {
    double Seconds = 0;
    int64_t Records = 0;
    int64_t Builds = 0;
};

TRun Decode(const std::string& text, const QString& folder, TfrmRunningOrder* window, bool shown, bool defer = true)
{
    window->DeferEventBuilds = defer;
    ResetModelState();
    lv::bench::UseScratchFolders(folder);
    LogToDatabase = false;
    DisplayCompetitors = LiveCompetitors;
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TWindows windows(window);
    TFeedProcessor processor(gear, &windows);
    window->setVisible(shown);
    constexpr size_t kSlice = 32 * 1024;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < text.size(); at += kSlice) {
        const size_t n = std::min(kSlice, text.size() - at);
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.append(QByteArrayView(text.data() + at, qsizetype(n)));
        }
        processor.ProcessInput();
        // The event loop between passes, as the program's processing timer has it.
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 1000 && InputBuffer.size() >= 5; ++i)
        processor.ProcessInput();
    QCoreApplication::processEvents();
    TRun run;
    run.Seconds = SecondsSince(start);
    run.Records = gear.InCount;
    run.Builds = windows.Builds;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const double hours = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 1.0;
    const int cars = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 60;
    QTemporaryDir dir;
    const QString folder = dir.path();
    lv::ProgramFolder = folder + QStringLiteral("/");
    lv::SettingsBaseName = lv::ProgramFolder + QStringLiteral("bench");

    GeneratorOptions race;
    race.cars = cars;
    race.durationHours = hours;
    race.weather = false;
    race.seed = 7;
    RaceGenerator generator(race);
    std::string text;
    text.reserve(32u << 20);
    generator.run([&text](std::string_view chunk) { text.append(chunk); });

    TfrmRunningOrder window(nullptr, false);
    window.menus().setChecked("mnuGap2Us", true);
    window.menus().setChecked("mnuShowDriver", true);

    // Hidden and shown in turn, the best of three each, so that a busy machine
    // weighs on both alike.
    TRun hidden, shown, everyCrossing;
    for (int round = 0; round < 3; ++round) {
        const TRun h = Decode(text, folder, &window, false);
        const TRun v = Decode(text, folder, &window, true);
        const TRun e = Decode(text, folder, &window, true, false);
        if (round == 0 || h.Seconds < hidden.Seconds)
            hidden = h;
        if (round == 0 || v.Seconds < shown.Seconds)
            shown = v;
        if (round == 0 || e.Seconds < everyCrossing.Seconds)
            everyCrossing = e;
    }
    Print("running_order_hidden_decode_rate", double(hidden.Records) / hidden.Seconds, "records/s");
    Print("running_order_shown_decode_rate", double(shown.Records) / shown.Seconds, "records/s");
    // The plain way: a rebuild at every crossing, also within one processing pass.
    Print("running_order_shown_every_crossing_decode_rate", double(everyCrossing.Records) / everyCrossing.Seconds,
          "records/s");
    Print("running_order_rebuilds_asked", double(shown.Builds), "builds");

    // One rebuild of order and grid texts at the end of the race, the team car set.
    OwnCarIndex = 0;
    OwnCar = LiveCompetitors[0];
    window.show();
    window.BuildOrder();
    std::printf("cars in the order: %d\n", int(window.Order.CurrentOrder.size()) - 1);
    constexpr int kRounds = 2000;
    double best = 1e9;
    double total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        window.Order.BuildOrder();
        const double s = SecondsSince(start);
        best = std::min(best, s);
        total += s;
    }
    Print("running_order_build_fill_best", best * 1000.0, "ms");
    Print("running_order_build_fill_mean", total / kRounds * 1000.0, "ms");
    // With the copy into the window's grid model.
    total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        window.BuildOrder();
        total += SecondsSince(start);
    }
    Print("running_order_window_build_mean", total / kRounds * 1000.0, "ms");
    window.hide();
    ResetModelState();
    return 0;
}
