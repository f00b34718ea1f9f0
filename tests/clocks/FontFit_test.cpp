// The clock's quick font search against the plain one that counts up a size
// at a time, over random window sizes, texts and fonts.

#include "ClockFixture.h"
#include "clocks/FontFit.h"
#include "util/TimeFormat.h"

#include <QFontDatabase>

#include <random>

namespace {

using fontfit::TFontFit;

QString RandomText(std::mt19937& rng)
{
    static const QString kSamples[] = {
        QStringLiteral("00:00:00"), QStringLiteral("0:00"), QString(20, QLatin1Char('X')),
        QStringLiteral("Ambient: 25ºC Track: 38ºC Humidity: 40% Wind: 12.9kph SW"), QStringLiteral("N/A"),
        QStringLiteral("12 / 200"), QStringLiteral("#27 (+11, P4)"), QStringLiteral("Lapvane Endurance Cup"),
    };
    std::uniform_int_distribution<int> pick(0, int(std::size(kSamples)));
    const int i = pick(rng);
    if (i < int(std::size(kSamples)))
        return kSamples[i];
    // A random clock-like text.
    QString text;
    const int n = std::uniform_int_distribution<int>(1, 14)(rng);
    static const QString kChars = QStringLiteral("0123456789:./ -+#LPWiIlmM");
    for (int k = 0; k < n; ++k)
        text += kChars.at(std::uniform_int_distribution<int>(0, int(kChars.size()) - 1)(rng));
    return text;
}

} // namespace

TEST(FontFit, TheQuickSearchFindsTheSizeThePlainSearchFinds)
{
    EnsureApp();
    std::mt19937 rng(63);
    QStringList families = {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                            QStringLiteral("DejaVu Sans Mono")};
    const QStringList installed = QFontDatabase::families();
    for (int i = 0; i < 3 && !installed.isEmpty(); ++i)
        families << installed.at(std::uniform_int_distribution<int>(0, int(installed.size()) - 1)(rng));
    long long quickMeasurements = 0;
    int searches = 0;
    for (int round = 0; round < 80; ++round) {
        TFontFit fit;
        fit.Font = QFont(families.at(std::uniform_int_distribution<int>(0, int(families.size()) - 1)(rng)));
        fit.Font.setBold(rng() % 3 == 0);
        fit.Font.setItalic(rng() % 5 == 0);
        // Heights and widths of clock windows, from a sliver to a wall screen; kept
        // below a few hundred pixels of font so the plain search stays short.
        const bool height = rng() % 3 == 0;
        if (height) {
            fit.Limit = std::uniform_int_distribution<int>(1, 500)(rng);
        } else {
            fit.Text = RandomText(rng);
            fit.Margin = rng() % 2 ? 5 : 0;
            fit.Limit = std::uniform_int_distribution<int>(1, 1400)(rng);
        }
        const int plain = fontfit::FirstMisfitPlain(fit);
        const long long before = fontfit::FontFitMeasurements();
        const int quick = fontfit::FirstMisfit(fit);
        quickMeasurements += fontfit::FontFitMeasurements() - before;
        ++searches;
        ASSERT_EQ(quick, plain) << fit.Font.family().toStdString() << (height ? " height " : " width of '")
                                << fit.Text.toStdString() << "' + " << fit.Margin << " below " << fit.Limit;
    }
    // A handful of measurements each, where the plain search takes one per size.
    EXPECT_LE(double(quickMeasurements) / searches, 8.0);
    RecordProperty("MeasurementsPerSearch", std::to_string(double(quickMeasurements) / searches));
}

TEST(FontFit, EdgesOfTheRange)
{
    EnsureApp();
    const QFont font(QStringLiteral("DejaVu Sans"));
    struct Case {
        const char* what;
        TFontFit fit;
    };
    const Case cases[] = {
        {"no room at all", {font, QString(), 0, 0}},
        {"less than the first size", {font, QString(), 0, 3}},
        {"a margin wider than the window", {font, QStringLiteral("00:00"), 5, 4}},
        {"an empty text in a narrow window", {font, QStringLiteral(""), 5, 5}},
        {"a window wider than the largest font", {font, QStringLiteral("0"), 0, 1000000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fontfit::FirstMisfit(c.fit), fontfit::FirstMisfitPlain(c.fit)) << c.what;
}

// A time of day changes every second; each change costs the shrink step a few
// measurements, and a tick without a change or a resize costs none.
TEST_F(ClockTest, ATickMeasuresAHandfulOfSizes)
{
    TfrmCustomWindow* w = Clock(TClockType::TimeOfDay);
    w->resize(668, 180);
    w->show();
    w->tmrDisplay->setEnabled(false);
    QCoreApplication::processEvents();
    const auto measured = [&](int second) {
        DisplaySessionInfo.TODText = FormatTimeValue(false, 4, 14 * 3600 + second);
        const long long before = fontfit::FontFitMeasurements();
        w->tmrDisplayTimer();
        return fontfit::FontFitMeasurements() - before;
    };
    EXPECT_LE(measured(0), 16);
    const int fitted = w->LabelFontSize();
    for (int second = 1; second < 20; ++second)
        EXPECT_LE(measured(second), 5) << second;
    EXPECT_EQ(measured(19), 0);
    EXPECT_EQ(w->LabelFontSize(), fitted);
    // A resize there and back fits afresh, to the same size.
    w->resize(400, 100);
    QCoreApplication::processEvents();
    EXPECT_LE(measured(20), 16);
    EXPECT_LT(w->LabelFontSize(), fitted);
    w->resize(668, 180);
    QCoreApplication::processEvents();
    EXPECT_LE(measured(21), 16);
    EXPECT_EQ(w->LabelFontSize(), fitted);
}
