// Measures the all-cars time card of a generated 24-hour, 60-car race decoded
// into the model: the first fill of the card's table and grid, and a refresh
// with no new lap. Prints name<TAB>value<TAB>unit.

#include "BenchIngest.h"

#include "feed/TimeGear.h"
#include "model/Globals.h"
#include "popups/TimeCard.h"
#include "util/IniFile.h"
#include "util/ui/DatasetModel.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Generates a race as feed text, decodes it through a TFeedProcessor and times the time card on
// the resulting model. The text is complete before decoding starts, and decoding is complete
// before the card is created, so neither enters a figure. The first fill can be timed just once,
// while the refresh is repeated and its fastest run kept.
void Print(const char* name, double value, const char* unit)
{
    std::printf("%s\t%.6g\t%s\n", name, value, unit);
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double hours = argc > 1 ? std::atof(argv[1]) : 24.0;

    lv::feedsim::GeneratorOptions race;
    race.cars = 60;
    race.sections = 10;
    // atof yields 0 for text that isn't a number, so such an argument, like a negative one, means
    // 24 hours.
    race.durationHours = hours > 0 ? hours : 24.0;
    race.seed = 1;
    lv::feedsim::RaceGenerator generator(race);
    std::string text;
    generator.run([&text](std::string_view chunk) { text.append(chunk); });

    QTemporaryDir dir;
    ResetModelState();
    lv::bench::UseScratchFolders(dir.path());
    LogToDatabase = false;
    TTimeGear gear;
    lv::IniFile settings;
    gear.LoadSettings(settings);
    TFeedProcessor processor(gear);
    // The generated cars are entered before the log is decoded.
    lv::bench::EnterGeneratedCars(generator, race.trackLengthMiles);
    lv::bench::DecodeWholeLog(processor, text);

    TfrmTimeCard card;
    card.Tag = 1;
    card.show();
    // Started after show(), so opening the window is not counted in the first fill.
    const auto first = std::chrono::steady_clock::now();
    card.RefreshTimeCard({});
    const double firstMs = MsSince(first);
    // Kept for the comparison at the end: with no new lap the refreshes should leave the row count
    // as it is.
    const int rows = card.DataSource->rowCount();
    Print("time_card_rows", rows, "rows");
    Print("time_card_all_cars_first_fill", firstMs, "ms");

    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto again = std::chrono::steady_clock::now();
        card.FormShow(card.menus().item(QStringLiteral("mnuRefresh")));
        best = std::min(best, MsSince(again));
    }
    Print("time_card_refresh_no_new_lap", best, "ms");
    // Of the first fill: reading the rows into the grid's model.
    const auto read = std::chrono::steady_clock::now();
    card.DataSource->refresh();
    Print("time_card_grid_read", MsSince(read), "ms");
    // A mismatch is reported on a line starting with # and doesn't change the exit code.
    if (card.DataSource->rowCount() != rows)
        std::printf("# rows changed on a refresh without new laps: %d -> %d\n", rows, card.DataSource->rowCount());
    return 0;
}
