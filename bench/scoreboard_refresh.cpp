// One scoreboard refresh at the end of a generated race of 60 cars: the
// board's table updated in place (rows found by key, every field written),
// sorted, and its 30-column grid filled, as the 500 ms display tick runs it
// for every visible board. Prints name<TAB>value<TAB>unit lines; arguments:
// hours (1), cars (60).

#include "BenchIngest.h"

#include "feed/FeedProcessor.h"
#include "feed/TimeGear.h"
#include "model/DisplayTick.h"
#include "model/Globals.h"
#include "platform/ui/StringGrid.h"
#include "scoreboard/ScoreboardWindow.h"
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

template <class Run>
void Measure(const char* name, int rounds, Run run)
{
    double best = 1e9;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double s = lv::bench::SecondsSince(start);
        best = std::min(best, s);
        total += s;
    }
    const std::string base(name);
    lv::bench::PrintFigure((base + "_mean").c_str(), total / rounds * 1000.0, "ms");
    lv::bench::PrintFigure((base + "_best").c_str(), best * 1000.0, "ms");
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
    lv::bench::UseScratchFolders(dir.path());

    GeneratorOptions race;
    race.cars = cars;
    race.durationHours = hours;
    race.weather = false;
    race.seed = 7;
    RaceGenerator generator(race);
    std::string text;
    text.reserve(32u << 20);
    generator.run([&text](std::string_view chunk) { text.append(chunk); });

    LogToDatabase = false;
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear, nullptr);
    lv::bench::DecodeWholeLog(processor, text);
    PublishDisplaySet();
    OwnCarIndex = 0;

    TF7 board;
    board.show();
    // 30 columns: the race's own set, then the table's fields in order.
    QStringList codes = ScoreboardDefaultCodes(DisplaySessionInfo, false, false);
    for (const TSbField& f : ScoreboardFields()) {
        if (codes.size() >= 30)
            break;
        const QString code = QString::fromUtf8(f.Name);
        if (!codes.contains(code) && code != QLatin1String("IDX"))
            codes << code;
    }
    board.FormShow(&app);
    board.SetCodes(codes);
    board.FormShow(&app);
    std::printf("rows: %d, columns: %d\n", board.Table.rowCount(), board.sgdResults->colCount());

    constexpr int kRounds = 2000;
    // The table alone: rows found and written, then sorted.
    TDisplayView view;
    TSbRefreshInput in;
    in.View = &view;
    in.OwnCarIndex = OwnCarIndex;
    Measure("scoreboard_table_refresh", kRounds, [&] { board.Table.Refresh(in); });
    // What the tick runs: table, sort and the grid's cells.
    Measure("scoreboard_refresh", kRounds, [&] { board.FormShow(&app); });
    // With a double-clicked key and the previous key second, as a user sorts it.
    board.menus().item(QStringLiteral("mnuAutoDisplayMode"))->setChecked(false);
    board.Table.SortField = QStringLiteral("FastTime");
    board.Table.PriorSortField = QStringLiteral("Laps DESC");
    Measure("scoreboard_refresh_two_keys", kRounds, [&] { board.FormShow(&app); });
    board.hide();
    ResetModelState();
    return 0;
}
