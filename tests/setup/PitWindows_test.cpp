// The Pit Stops page's arithmetic: the pit-window calculator's three race
// modes, its questions and early ends, and the fuel-economy converter.

#include "setup/PitWindows.h"
#include "util/NumberText.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace {

// The fixture holds no data. It only fixes the decimal separator, a setting outside any object
// that the number texts in these tests depend on.
class PitWindows : public ::testing::Test {
protected:
    // Runs before each test, so "18.5" reads as 18.5 whatever the machine's locale is and whatever
    // separator an earlier test left behind.
    void SetUp() override { SetDecimalSeparator(QLatin1Char('.')); }
};

// The worked race: 2.5 miles, 18.5 gallons, 3.25 and 7 mpg, two pace laps.
TPitWindowInput Race(const char* duration, const char* laps)
{
    // A tank lasts 18.5 × 3.25 / 2.5 = 24.05 green laps, which puts 118 laps plus two pace laps
    // just under four stops and 100 plus two just over three. The arguments choose the mode: a
    // duration of "00:00:00" or a lap count of "0" means that limit is not set.
    TPitWindowInput in;
    in.Capacity = QStringLiteral("18.5");
    in.EconomyG = QStringLiteral("3.25");
    in.EconomyY = QStringLiteral("7");
    in.Duration = QString::fromLatin1(duration);
    in.GreenLapTime = QStringLiteral("1:00.000");
    in.YellowLapTime = QStringLiteral("1:30.000");
    in.YellowLaps = QStringLiteral("5");
    in.TotalLaps = QString::fromLatin1(laps);
    in.PitTime = QStringLiteral("30");
    in.TrackLength = 2.5;
    in.PaceLaps = 2;
    return in;
}

std::map<TPitField, QString> Written(const TPitWindowResult& r)
{
    // Turns the list of writes into a lookup; a field written twice keeps its last text. Reading
    // an unwritten field with operator[] gives an empty text, so a missing write fails a
    // comparison instead of crashing the test.
    std::map<TPitField, QString> out;
    for (const auto& [field, text] : r.Writes)
        out[field] = text;
    return out;
}

TEST_F(PitWindows, TheThreeRaceModes)
{
    // The times can be checked by hand. 118 laps of 1:00 plus four 30 s stops make 2:00:00.000,
    // and 100 laps plus four stops make 1:42:00.000, so 3.2 stops cost four whole ones. Five
    // yellow laps take 30 s more each, 2:30 in all: 100 laps then need 1:44:30.000, and the timed
    // race gets in 116 laps, ending at 2:00:30.000.
    const struct {
        const char* Name;
        const char* Duration;
        const char* Laps;
        const char* LapsText;
        const char* Stops;
        const char* Green;
        const char* Yellow;
        const char* Total;
        // Empty for a race by laps alone: a finishing lap is handed back only when a duration was
        // given.
        std::optional<int32_t> FinishAtLap;
    } cases[] = {
        {"timed (A)", "2:00:00", "0", "118", "3.9 stops", "2:00:00.000", "2:00:30.000", "116L (3.8 PS)", 118},
        {"laps or time (B)", "2:00:00", "100", "100", "3.2 stops", "1:42:00.000", "1:44:30.000", "100L (3.1 PS)", 100},
        {"laps (C)", "00:00:00", "100", "100", "3.2 stops", "1:42:00.000", "1:44:30.000", "100L (3.1 PS)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPitWindowResult r = CalculatePitWindows(Race(c.Duration, c.Laps));
        EXPECT_FALSE(r.Ask);
        EXPECT_TRUE(r.Message.isEmpty()) << r.Message.toStdString();
        std::map<TPitField, QString> w = Written(r);
        EXPECT_EQ(w[TPitField::TotalLaps], QString::fromLatin1(c.LapsText));
        EXPECT_EQ(w[TPitField::StopsRequired], QString::fromLatin1(c.Stops));
        EXPECT_EQ(w[TPitField::ETAGreen], QString::fromLatin1(c.Green));
        EXPECT_EQ(w[TPitField::ETAYellow], QString::fromLatin1(c.Yellow));
        EXPECT_EQ(w[TPitField::TotalLapsWithYellow], QString::fromLatin1(c.Total));
        EXPECT_EQ(r.FinishAtLap, c.FinishAtLap);
        // Race leaves TimeResolution alone, which means ticks of 1 ms, so 30 s are 30000. The
        // value 10 used further down means ticks of 0.1 ms.
        EXPECT_EQ(r.PitStopTime, 30000);
        EXPECT_EQ(r.Capacity, 18.5);
        EXPECT_FALSE(r.TrackLength); // known: not asked, not stored again
    }

    // 2:00:10 never satisfies the stop-count test: it ends where the lap count repeats.
    const TPitWindowResult settles = CalculatePitWindows(Race("2:00:10", "0"));
    // 118 laps and four stops fill exactly 2:00:00, so the ten seconds left over call for a 119th
    // lap.
    EXPECT_TRUE(settles.Message.isEmpty());
    EXPECT_EQ(settles.FinishAtLap, 119);
    EXPECT_EQ(Written(settles)[TPitField::TotalLaps], QStringLiteral("119"));
    EXPECT_NEAR(settles.Stops, 3.987, 1e-3);

    // At 0.1 ms a 100-hour race leaves the 32-bit range: the message names the duration.
    TPitWindowInput overflow = Race("100:00:00", "0");
    // At ten ticks a millisecond, 100 hours are 3,600,000,000 ticks, more than the 2,147,483,647
    // that fit. At 1 ms the same race would be 360,000,000.
    overflow.TimeResolution = 10;
    const TPitWindowResult over = CalculatePitWindows(overflow);
    EXPECT_TRUE(over.Message.contains(QStringLiteral("Duration"))) << over.Message.toStdString();
    EXPECT_EQ(over.Focus, TPitField::Duration);
    EXPECT_TRUE(over.Writes.empty());
    EXPECT_EQ(over.Capacity, 18.5); // read before: kept
    // The pit time is taken after the duration, so it is still empty when the calculation stops
    // there.
    EXPECT_FALSE(over.PitStopTime);

    // 25.5 s at 0.1 ms.
    TPitWindowInput tenths = Race("2:00:00", "0");
    tenths.TimeResolution = 10;
    tenths.PitTime = QStringLiteral("25.5");
    EXPECT_EQ(CalculatePitWindows(tenths).PitStopTime, 255000);
}

// Answers the questions in turn; gives the titles asked.
QStringList AskThrough(TPitWindowInput& in, const std::map<TPitPrompt, QString>& answers, TPitWindowResult& r)
{
    // Each calculation hands back at most one question. The answer goes into the input and the
    // whole calculation runs again, until it finishes or ends with a message. The loop ends
    // because an answered prompt is not put again, even when the answer is only its default.
    // Afterwards `r` holds the last run's result.
    QStringList asked;
    r = CalculatePitWindows(in);
    while (r.Ask) {
        asked << r.Ask->Caption + QStringLiteral(" / ") + r.Ask->Prompt + QStringLiteral(" / ") + r.Ask->Default;
        const auto it = answers.find(r.Ask->Id);
        // A prompt missing from `answers` gets its own default, like a user who confirms the box
        // untouched. The answers stay in the caller's input, so a test must clear them before it
        // expects the same question again.
        in.Answers[size_t(r.Ask->Id)] = it != answers.end() ? it->second : r.Ask->Default;
        r = CalculatePitWindows(in);
    }
    return asked;
}

TEST_F(PitWindows, QuestionsInOrderAndTheirEnds)
{
    // Zero counts as not entered, so with all of these at zero the questions start from the very
    // first one.
    TPitWindowInput in;
    in.Capacity = in.EconomyG = in.EconomyY = QStringLiteral("0.0");
    in.Duration = QStringLiteral("00:00:00");
    in.GreenLapTime = in.YellowLapTime = QStringLiteral("0:00.000");
    in.YellowLaps = QStringLiteral("00");
    in.TotalLaps = QStringLiteral("0");
    in.PitTime = QStringLiteral("00.000");
    TPitWindowResult r;
    QStringList asked = AskThrough(in,
                                   {{TPitPrompt::TrackLength, QStringLiteral("2.5")},
                                    {TPitPrompt::Capacity, QStringLiteral("18.5")},
                                    {TPitPrompt::GreenEconomy, QStringLiteral("3.25")},
                                    {TPitPrompt::YellowEconomy, QStringLiteral("7")}},
                                   r);
    // Duration and laps have no prepared answer and keep their zero defaults; only when both are
    // zero does the calculation give up. The lap times are zero too, but that point comes before
    // they are asked for.
    EXPECT_EQ(asked, (QStringList {QStringLiteral("Track Length / Track Length (miles) / 0.0"),
                                   QStringLiteral("Fuel Tank Capacity / Fuel Tank Capacity (gallons) / 0.0"),
                                   QStringLiteral("Green Fuel Economy / Green Fuel Economy (mpg) / 0"),
                                   QStringLiteral("Yellow Fuel Economy / Yellow Fuel Economy (mpg) / 0"),
                                   QStringLiteral("Race Duration / Race Duration (hh:mm:ss) / 00:00:00"),
                                   QStringLiteral("Race Length / Race Length (Laps) / 0")}));
    EXPECT_EQ(r.Message, QStringLiteral("Race Distance or Duration must be entered"));
    EXPECT_EQ(r.Focus, TPitField::TotalLaps);
    // Values answered before the refusal still count: they come back as numbers and are written to
    // their fields, the track length with three decimals.
    EXPECT_EQ(r.TrackLength, 2.5);
    EXPECT_EQ(r.Capacity, 18.5);
    std::map<TPitField, QString> w = Written(r);
    EXPECT_EQ(w[TPitField::TrackLength], QStringLiteral("2.500"));
    EXPECT_EQ(w[TPitField::Capacity], QStringLiteral("18.5"));
    EXPECT_EQ(w[TPitField::EconomyG], QStringLiteral("3.25"));

    // A timed race without a green lap time: asked, then refused.
    in.Answers = {};
    // With these filled in and a duration set, the green lap time is the first thing still
    // lacking. The race length is not asked for, since a duration is enough.
    in.TrackLength = 2.5;
    in.Capacity = QStringLiteral("18.5");
    in.EconomyG = QStringLiteral("3.25");
    in.EconomyY = QStringLiteral("7");
    in.Duration = QStringLiteral("2:00:00");
    asked = AskThrough(in, {}, r);
    EXPECT_EQ(asked, QStringList {QStringLiteral("Green Lap Time / Green Lap Time (m:ss.zzz) / 0:00.000")});
    EXPECT_EQ(r.Message, QStringLiteral("Green Lap Time must be entered"));
    EXPECT_EQ(r.Focus, TPitField::GreenLapTime);

    // A green economy answer that is no number; a race-laps text that is no whole number.
    in.Answers = {};
    // Zero brings up the question, and "abc" then ends the calculation with a message; a bad
    // answer is not asked for again.
    in.EconomyG = QStringLiteral("0");
    AskThrough(in, {{TPitPrompt::GreenEconomy, QStringLiteral("abc")}}, r);
    EXPECT_EQ(r.Message, QStringLiteral("Invalid Green Fuel Economy abc"));
    in.Answers = {};
    in.EconomyG = QStringLiteral("3.25");
    // The green lap time is still zero here, yet the message is about the race laps, so that text
    // is refused first.
    in.TotalLaps = QStringLiteral("2.5");
    AskThrough(in, {}, r);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("Race Laps \"2.5\""))) << r.Message.toStdString();
    EXPECT_EQ(r.Focus, TPitField::TotalLaps);
    EXPECT_EQ(r.Capacity, 18.5);
    // "-3" is a whole number, so it passes the check that stopped "2.5" and ends with a different
    // message, although the duration is still 2:00:00.
    in.TotalLaps = QStringLiteral("-3");
    AskThrough(in, {}, r);
    EXPECT_EQ(r.Message, QStringLiteral("TotalLaps or Race Duration Required"));

    // Metric: 70 litres is stored as gallons and shown as litres again; 0 L/100 km asks.
    in = TPitWindowInput {};
    // Texts are now litres and L/100 km, while the result stays in gallons: 70 / 3.7854118 =
    // 18.492.
    in.Metric = true;
    in.TrackLength = 2.5;
    in.Capacity = QStringLiteral("0");
    in.EconomyG = QStringLiteral("0");
    in.EconomyY = QStringLiteral("5");
    in.TotalLaps = QStringLiteral("100");
    in.Duration = QStringLiteral("00:00:00");
    in.GreenLapTime = QStringLiteral("1:00");
    in.YellowLapTime = QStringLiteral("1:30");
    in.YellowLaps = QStringLiteral("0");
    in.PitTime = QStringLiteral("30");
    asked = AskThrough(in, {{TPitPrompt::Capacity, QStringLiteral("70")}, {TPitPrompt::GreenEconomy, QStringLiteral("10")}}, r);
    EXPECT_EQ(asked, (QStringList {QStringLiteral("Fuel Tank Capacity / Fuel Tank Capacity (L) / 0.0"),
                                   QStringLiteral("Green Fuel Economy / Green Fuel Economy (L/100Km) / 0")}));
    // Ends the test here if there is no capacity, because the next line dereferences it.
    ASSERT_TRUE(r.Capacity);
    EXPECT_NEAR(*r.Capacity, 18.492, 1e-3);
    EXPECT_EQ(Written(r)[TPitField::Capacity], QStringLiteral("70"));
    EXPECT_TRUE(r.Message.isEmpty()) << r.Message.toStdString();
    EXPECT_EQ(Written(r)[TPitField::TotalLaps], QStringLiteral("100"));
}

TFuelEconomyInput Fields(TFuelField sender, const char* green, const char* perLapG, const char* track)
{
    // `Sender` is the field the conversion starts from. Filling the rest with "0.0" keeps them
    // numeric, since a text that is no number in another fuel field stops the conversion.
    TFuelEconomyInput in;
    in.Sender = sender;
    in.Texts.fill(QStringLiteral("0.0"));
    in.Texts[size_t(TFuelField::EconomyG)] = QString::fromLatin1(green);
    in.Texts[size_t(TFuelField::EconomyY)] = QStringLiteral("7");
    in.Texts[size_t(TFuelField::PerLapG)] = QString::fromLatin1(perLapG);
    in.Texts[size_t(TFuelField::Capacity)] = QStringLiteral("18.5");
    in.Texts[size_t(TFuelField::TrackLength)] = QString::fromLatin1(track);
    // Matches FinishAtLap below, so a test that wants to see the finishing lap change has to set a
    // different text.
    in.Texts[size_t(TFuelField::TotalLaps)] = QStringLiteral("118");
    in.Texts[size_t(TFuelField::PaceLaps)] = QStringLiteral("2");
    in.Texts[size_t(TFuelField::YellowLaps)] = QStringLiteral("00");
    in.FinishAtLap = 118;
    in.PaceLaps = 2;
    return in;
}

std::map<TFuelField, QString> Written(const TFuelEconomyResult& r)
{
    // The last text for a field wins here as well; the type of the result picks between the two
    // overloads.
    std::map<TFuelField, QString> out;
    for (const auto& [field, text] : r.Writes)
        out[field] = text;
    return out;
}

TEST_F(PitWindows, FuelEconomyConverter)
{
    // 0.769 per green lap on 2.5 miles.
    TFuelEconomyInput in = Fields(TFuelField::PerLapG, "0.0", "0.769", "2.5");
    in.Changed = true;
    TFuelEconomyResult r = ConvertFuelEconomy(in);
    ASSERT_TRUE(r.Completed);
    // 2.5 miles / 0.769 gallons = 3.25098 mpg, and 18.5 / 0.769 = 24.057 laps to a tank, shown as
    // "24.06".
    EXPECT_NEAR(r.GreenEconomy, 3.2510, 1e-4);
    std::map<TFuelField, QString> w = Written(r);
    EXPECT_EQ(w[TFuelField::EconomyG], QStringLiteral("3.2510"));
    EXPECT_EQ(w[TFuelField::PerLapG], QStringLiteral("0.769"));
    EXPECT_EQ(w[TFuelField::PerTankG], QStringLiteral("24.06"));
    EXPECT_EQ(w[TFuelField::EconomyY], QStringLiteral("7.0000"));
    EXPECT_EQ(r.TrackLength, 2.5);
    EXPECT_EQ(r.Capacity, 18.5);
    EXPECT_EQ(r.StopsText, QStringLiteral("4.0 stops")); // (118 + 2) laps at 24.06 a tank, less the first

    // Not typed in (flag clear): the economy stays.
    in.Changed = false;
    r = ConvertFuelEconomy(in);
    // The per-lap figure is not turned into an economy, so the result is the 0.0 of the economy
    // field itself, and without an economy there is no stop count.
    EXPECT_EQ(r.GreenEconomy, 0);
    EXPECT_FALSE(r.StopsText);

    // Metric: 10 L/100 km is 23.5215 mpg; the field shows the litres again.
    in = Fields(TFuelField::EconomyG, "10", "0.0", "4.02336");
    // The same texts now mean other units: 4.02336 km / 1.609344 = 2.5 miles, and 18.5 litres are
    // about 4.887 gallons.
    in.Metric = true;
    r = ConvertFuelEconomy(in);
    EXPECT_NEAR(r.GreenEconomy, 23.5215, 1e-4);
    EXPECT_NEAR(*r.TrackLength, 2.5, 1e-9);
    EXPECT_NEAR(*r.Capacity, 18.5 / 3.7854118, 1e-9);
    EXPECT_EQ(Written(r)[TFuelField::EconomyG], QStringLiteral("10.0000"));

    // Track length 0: the per-lap and per-tank fields show "0.0", no stops text.
    in = Fields(TFuelField::EconomyG, "3.25", "0.5", "0");
    r = ConvertFuelEconomy(in);
    w = Written(r);
    // Even the 0.5 entered per lap is replaced, because nothing per lap can be worked out without
    // a length.
    for (TFuelField f : {TFuelField::PerLapG, TFuelField::PerLapY, TFuelField::PerTankG, TFuelField::PerTankY})
        EXPECT_EQ(w[f], QStringLiteral("0.0"));
    EXPECT_FALSE(r.StopsText);

    // Race laps set the finishing lap; "2.5" is named and ends it.
    in = Fields(TFuelField::TotalLaps, "3.25", "0.0", "2.5");
    // Differs from the 118 in FinishAtLap, so the 100 expected next can only come from this text.
    in.Texts[size_t(TFuelField::TotalLaps)] = QStringLiteral("100");
    EXPECT_EQ(ConvertFuelEconomy(in).FinishAtLap, 100);
    in.Texts[size_t(TFuelField::TotalLaps)] = QStringLiteral("2.5");
    r = ConvertFuelEconomy(in);
    EXPECT_FALSE(r.Completed);
    EXPECT_EQ(r.Message, QStringLiteral("Race Laps \"2.5\" is not a whole number."));
    EXPECT_EQ(r.Focus, TFuelField::TotalLaps);

    // The sender that is no number; another fuel field that is none.
    in = Fields(TFuelField::PerLapG, "3.25", "x", "2.5");
    r = ConvertFuelEconomy(in);
    EXPECT_EQ(r.Message, QStringLiteral("Value must be numeric"));
    EXPECT_EQ(r.Focus, TFuelField::PerLapG);
    // Still empty, so the sender is judged before the track length is taken over.
    EXPECT_FALSE(r.TrackLength);
    in = Fields(TFuelField::PerLapG, "abc", "0.5", "2.5");
    r = ConvertFuelEconomy(in);
    EXPECT_FALSE(r.Completed);
    // The focus goes to the field with the bad text, not to the sender, whose "0.5" is fine.
    EXPECT_EQ(r.Focus, TFuelField::EconomyG);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("Green Fuel Economy")));
}

TEST_F(PitWindows, FormatsAndOverride)
{
    // The second argument limits the significant digits and the third sets the decimals shown:
    // 12.34 becomes 12 and then "12.0".
    EXPECT_EQ(FuelFixedText(12.34, 2, 1), QStringLiteral("12.0"));
    EXPECT_EQ(FuelFixedText(3.25097, 6, 4), QStringLiteral("3.2510"));
    EXPECT_EQ(FuelGeneralText(18.5), QStringLiteral("18.5"));
    // Both notations are accepted: 1 min 5.25 s and plain 65.25 s are 65250 ticks at 1 ms and
    // 652500 at 0.1 ms.
    EXPECT_EQ(OverrideTicksFromText(QStringLiteral("1:05.250"), 1), 65250);
    EXPECT_EQ(OverrideTicksFromText(QStringLiteral("65.25"), 1), 65250);
    EXPECT_EQ(OverrideTicksFromText(QStringLiteral("1:05.250"), 10), 652500);
    EXPECT_EQ(OverrideTicksFromText(QStringLiteral("65.25"), 10), 652500);
    EXPECT_FALSE(OverrideTicksFromText(QStringLiteral("abc"), 1));
    // 400,000 s × 10,000 = 4,000,000,000 ticks, beyond 32 bits, so the result is empty just as for
    // a text that is no time.
    EXPECT_FALSE(OverrideTicksFromText(QStringLiteral("400000"), 10));
}

} // namespace
