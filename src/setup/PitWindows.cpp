/*
 * Converts fuel figures between economy, use per lap and laps per tank, and works out how many
 * stops a race needs and when it finishes, with and without caution laps. Both calculations take a
 * struct of field texts and stored values and hand back a result holding the texts to write, the
 * values to store and a message with the field to focus; no widget is touched here. Inside,
 * distances are miles, volumes gallons and economies miles per gallon, with metric texts converted
 * on the way in and out. Times are 32-bit ticks, that is milliseconds times the time resolution.
 * The pit-window calculator leaves by exception when it fails or needs an answer, and the caller
 * then runs it again from the start with that answer supplied.
 */
#include "setup/PitWindows.h"

#include "setup/SetupValues.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <cmath>
#include <limits>

namespace {

// Infinity and NaN count as unreadable even if the parser takes them, so the formulas start from
// finite numbers.
bool readNumber(const QString& text, double& value)
{
    return TryParseDouble(QStringView(text).trimmed(), value) && std::isfinite(value);
}

bool readWhole(const QString& text, int32_t& value)
{
    return TryParseInt32(QStringView(text).trimmed(), value);
}

// A metric field holds litres per 100 km; 0 there means no economy, as it does in mpg.
double economyOf(double fieldValue, bool metric)
{
    if (!metric)
        return fieldValue;
    // The same division converts both ways, so ConvertFuelEconomy uses it again to show an economy
    // in litres per 100 km.
    return fieldValue != 0 ? MpgLitresFactor / fieldValue : 0;
}

QString notNumber(const QString& caption, const QString& text)
{
    return QStringLiteral("%1 \"%2\" is not a number.").arg(caption, text);
}

QString notWhole(const QString& caption, const QString& text)
{
    return QStringLiteral("%1 \"%2\" is not a whole number.").arg(caption, text);
}

// ---- the pit-window calculator's guard

// The calculation ends here: what was written stays.
struct TPitEnd {};
// An answer is still missing.
struct TPitAskFirst {};

enum class TOp : unsigned char { Add, Sub, Mul };

// Every 32-bit sum and product of time units goes through here.
std::optional<int32_t> Checked32(TOp op, int32_t a, int32_t b)
{
    int32_t out = 0;
    // The compiler built-ins return true when the exact result does not fit in out; plain signed
    // arithmetic would be undefined there.
    bool overflow = false;
    switch (op) {
    case TOp::Add: overflow = __builtin_add_overflow(a, b, &out); break;
    case TOp::Sub: overflow = __builtin_sub_overflow(a, b, &out); break;
    case TOp::Mul: overflow = __builtin_mul_overflow(a, b, &out); break;
    }
    if (overflow)
        return std::nullopt;
    return out;
}

// The last four captions name results, not typed fields; they are used when a sum on the way to
// that result leaves the 32-bit range.
QString pitCaption(TPitField field)
{
    switch (field) {
    case TPitField::TrackLength: return QStringLiteral("Track Length");
    case TPitField::Capacity: return QStringLiteral("Fuel Tank Capacity");
    case TPitField::EconomyG: return QStringLiteral("Green Fuel Economy");
    case TPitField::EconomyY: return QStringLiteral("Yellow Fuel Economy");
    case TPitField::Duration: return QStringLiteral("Duration");
    case TPitField::TotalLaps: return QStringLiteral("Race Laps");
    case TPitField::GreenLapTime: return QStringLiteral("Green Lap Time");
    case TPitField::YellowLapTime: return QStringLiteral("Yellow Lap Time");
    case TPitField::YellowLaps: return QStringLiteral("Caution Laps");
    case TPitField::PitTime: return QStringLiteral("Pit Time");
    case TPitField::StopsRequired: return QStringLiteral("Stops");
    case TPitField::ETAGreen: return QStringLiteral("Finish Time");
    case TPitField::ETAYellow: return QStringLiteral("Finish Time with Cautions");
    case TPitField::TotalLapsWithYellow: return QStringLiteral("Laps with Cautions");
    }
    return {};
}

// Rounds of the repetitions that search a lap count: the green plan settles in a
// few, and the caution plan walks one lap a round.
constexpr int kGreenPlanRounds = 100;
// Each round costs one addition of a lap and a new stop count, so a tiny lap time against a long
// duration ends with a message instead of running on.
constexpr int kCautionPlanRounds = 10'000'000;

// One calculation over one input. It keeps references to both the input and the result, so both
// must outlive it, and whatever was stored in the result before an exception stays there. The
// members l and s are working values: they hold the green plan first, then s is reused for the
// caution plan.
class TPitCalc {
public:
    // A resolution below 1 becomes 1, because TR multiplies every parsed time and divides in
    // timeText.
    TPitCalc(const TPitWindowInput& in, TPitWindowResult& out)
        : in(in), r(out), TR(in.TimeResolution > 0 ? in.TimeResolution : 1), metric(in.Metric)
    {
    }

    void run()
    {
        // The choice below looks at the values after the questions have been answered. A duration
        // alone is a timed race, both limits with a green lap time end at whichever comes first,
        // and a lap count otherwise decides alone. Negative values can still reach the last
        // branch.
        readInputs();
        if (L == 0 && D > 0)
            modeA();
        else if (L > 0 && D > 0 && G > 0)
            modeB();
        else if (L > 0)
            modeC();
        else
            end(QStringLiteral("TotalLaps or Race Duration Required"));
    }

private:
    const TPitWindowInput& in;
    TPitWindowResult& r;
    const int32_t TR;
    const bool metric;
    // Cap is in gallons, gE and yE in miles per gallon and TL in miles, also in metric mode.
    double Cap = 0, gE = 0, yE = 0, TL = 0;
    // D, G, Y and P are the duration, green lap, caution lap and pit stop in ticks; NY and L are
    // the caution laps and the race laps.
    int32_t D = 0, G = 0, Y = 0, P = 0, NY = 0, L = 0;
    int32_t l = 0;
    double s = 0;

    // Records the message before throwing, since the handler in CalculatePitWindows does nothing
    // with the exception itself.
    [[noreturn]] void end(const QString& message, std::optional<TPitField> focus = std::nullopt)
    {
        r.Message = message;
        r.Focus = focus;
        throw TPitEnd {};
    }
    [[noreturn]] void endAt(TPitField field, const QString& why)
    {
        // Fields ordered after PitTime are results the user cannot correct, so they get no focus.
        // This relies on the declaration order of TPitField.
        end(QStringLiteral("Pit windows not calculated: ") + why, field <= TPitField::PitTime ? std::optional(field) : std::nullopt);
    }

    void write(TPitField field, const QString& text) { r.Writes.emplace_back(field, text); }

    QString ask(TPitPrompt id, const QString& caption, const QString& prompt, const QString& text)
    {
        // An answer that is present is used whatever its text, even empty. Nothing is remembered
        // between runs, so the input must carry the earlier answers too, or the same question
        // comes up again.
        if (const std::optional<QString>& answer = in.Answers[size_t(id)])
            return *answer;
        r.Ask = TPitQuestion {id, caption, prompt, text};
        throw TPitAskFirst {};
    }

    double number(const QString& text, TPitField field)
    {
        double v = 0;
        if (!readNumber(text, v))
            endAt(field, notNumber(pitCaption(field), text));
        return v;
    }
    int32_t whole(const QString& text, TPitField field)
    {
        int32_t v = 0;
        if (!readWhole(text, v))
            endAt(field, notWhole(pitCaption(field), text));
        return v;
    }
    // A time text in time units.
    int32_t time(const QString& text, TPitField field)
    {
        bool ok = false;
        const int32_t ms = ParseTimeTextMs(text, &ok);
        if (!ok)
            endAt(field, QStringLiteral("%1 \"%2\" is not a time.").arg(pitCaption(field), text));
        // At a resolution of 10, 1:30.000 is 90,000 ms and becomes 900,000 ticks; the largest time
        // that fits is then about 59.6 hours.
        const std::optional<int32_t> ticks = Checked32(TOp::Mul, ms, TR);
        if (!ticks)
            endAt(field, QStringLiteral("%1 \"%2\" is out of range.").arg(pitCaption(field), text));
        return *ticks;
    }

    int32_t op(TOp o, int32_t a, int32_t b, TPitField what)
    {
        const std::optional<int32_t> v = Checked32(o, a, b);
        if (!v)
            endAt(what, pitCaption(what) + QStringLiteral(" is out of range."));
        return *v;
    }
    int32_t add(int32_t a, int32_t b, TPitField what) { return op(TOp::Add, a, b, what); }
    int32_t sub(int32_t a, int32_t b, TPitField what) { return op(TOp::Sub, a, b, what); }
    int32_t mul(int32_t a, int32_t b, TPitField what) { return op(TOp::Mul, a, b, what); }

    // A real division; a zero divisor ends the calculation naming the field it came from.
    double ratio(double a, double b, TPitField divisor)
    {
        // Checked before dividing, so the message can name the field to correct; a quotient that
        // overflows is reported against the same field.
        if (b == 0 || std::isnan(b))
            endAt(divisor, pitCaption(divisor) + QStringLiteral(" must not be 0."));
        const double v = a / b;
        if (!std::isfinite(v))
            endAt(divisor, pitCaption(divisor) + QStringLiteral(" is out of range."));
        return v;
    }
    // A whole number from a real one, checked against the 32-bit range first.
    int32_t toInt(double x, TPitField what)
    {
        // Converting a double outside the target range to int32_t is undefined, so the test has to
        // come before the cast. Callers pass a value already rounded.
        if (!std::isfinite(x) || x < double(std::numeric_limits<int32_t>::min())
            || x > double(std::numeric_limits<int32_t>::max()))
            endAt(what, pitCaption(what) + QStringLiteral(" is out of range."));
        return int32_t(x);
    }
    int32_t ceilInt(double x, TPitField what) { return toInt(std::ceil(x), what); }
    int32_t truncInt(double x, TPitField what) { return toInt(std::trunc(x), what); }

    // The refuelling stops that `laps` green laps and `yellow` caution laps need,
    // the first tank being in the car at the start.
    double stops(int32_t laps, int32_t yellow)
    {
        // Green laps burn at the green economy and caution or pace laps at the yellow one. With
        // 100 green laps of 2.5 miles at 5 mpg and a 20 gallon tank, 50 gallons are 2.5 tanks, so
        // 1.5 stops. Both divisors are checked even for 0 laps, so a yellow economy of 0 ends the
        // calculation without any caution laps.
        const double fuel = ratio(laps, gE, TPitField::EconomyG) + ratio(yellow, yE, TPitField::EconomyY);
        return ratio(fuel * TL, Cap, TPitField::Capacity) - 1;
    }
    // A part of a stop costs a whole one: 1.5 becomes 2. A race that needs less than one tank
    // gives a value between -1 and 0, which becomes 0.
    int32_t wholeStops(double x) { return ceilInt(x, TPitField::StopsRequired); }

    // Takes 64 bits because the finish time in modeB can exceed 32 bits.
    QString timeText(int64_t ticks) const { return FormatTimeValue(true, 3, double(ticks) / 1000.0 / TR); }

    // Reads every typed field but the pit time before the first question, so bad text there is
    // reported before the user is asked anything. The order of the steps is the order of the
    // questions.
    void readInputs()
    {
        // 1.
        const double capacity = number(in.Capacity, TPitField::Capacity);
        Cap = metric ? capacity / LitresPerGallon : capacity;
        // Stored even when it is 0 or a later step fails; an answer in step 4 replaces it.
        r.Capacity = Cap;
        gE = economyOf(number(in.EconomyG, TPitField::EconomyG), metric);
        yE = economyOf(number(in.EconomyY, TPitField::EconomyY), metric);
        // 2.
        D = time(in.Duration, TPitField::Duration);
        G = time(in.GreenLapTime, TPitField::GreenLapTime);
        Y = time(in.YellowLapTime, TPitField::YellowLapTime);
        NY = whole(in.YellowLaps, TPitField::YellowLaps);
        L = whole(in.TotalLaps, TPitField::TotalLaps);
        // 3.
        TL = in.TrackLength;
        if (TL == 0) {
            const QString answer = ask(TPitPrompt::TrackLength, QStringLiteral("Track Length"),
                                       metric ? QStringLiteral("Track Length (km)") : QStringLiteral("Track Length (miles)"),
                                       QStringLiteral("0.0"));
            const double v = number(answer, TPitField::TrackLength);
            TL = metric ? v / KmPerMile : v;
            r.TrackLength = TL;
            // The result keeps miles while the field gets the unit on display.
            write(TPitField::TrackLength, FuelFixedText(metric ? TL * KmPerMile : TL, 6, 3));
        }
        // 4.
        if (Cap == 0) {
            const QString answer = ask(TPitPrompt::Capacity, QStringLiteral("Fuel Tank Capacity"),
                                       metric ? QStringLiteral("Fuel Tank Capacity (L)") : QStringLiteral("Fuel Tank Capacity (gallons)"),
                                       QStringLiteral("0.0"));
            const double v = number(answer, TPitField::Capacity);
            Cap = metric ? v / LitresPerGallon : v;
            r.Capacity = Cap;
            write(TPitField::Capacity, FuelGeneralText(metric ? Cap * LitresPerGallon : Cap));
        }
        // 5. and 6.
        const auto economyPrompt = [&](double& economy, TPitPrompt id, TPitField field, const QString& name) {
            if (economy != 0)
                return;
            const QString answer = ask(id, name + QStringLiteral(" Fuel Economy"),
                                       name + (metric ? QStringLiteral(" Fuel Economy (L/100Km)") : QStringLiteral(" Fuel Economy (mpg)")),
                                       QStringLiteral("0"));
            // Written before it is parsed, so a bad answer stays visible in the field that the
            // message is about.
            write(field, answer);
            double v = 0;
            if (!readNumber(answer, v))
                end(QStringLiteral("Invalid ") + name + QStringLiteral(" Fuel Economy ") + answer);
            economy = economyOf(v, metric);
        };
        economyPrompt(gE, TPitPrompt::GreenEconomy, TPitField::EconomyG, QStringLiteral("Green"));
        economyPrompt(yE, TPitPrompt::YellowEconomy, TPitField::EconomyY, QStringLiteral("Yellow"));
        // 7.
        if (D == 0 && L == 0) {
            // The lap count is asked for only when the duration answer is zero, since one limit is
            // enough.
            const QString duration = ask(TPitPrompt::Duration, QStringLiteral("Race Duration"),
                                         QStringLiteral("Race Duration (hh:mm:ss)"), in.Duration);
            write(TPitField::Duration, duration);
            D = time(duration, TPitField::Duration);
            if (D == 0) {
                const QString laps = ask(TPitPrompt::RaceLaps, QStringLiteral("Race Length"), QStringLiteral("Race Length (Laps)"),
                                         in.TotalLaps);
                write(TPitField::TotalLaps, laps);
                L = whole(laps, TPitField::TotalLaps);
            }
            if (D == 0 && L == 0)
                end(QStringLiteral("Race Distance or Duration must be entered"), TPitField::TotalLaps);
        }
        // 8.
        if (L == 0 && G == 0) {
            // The green lap time divides the duration when no lap count is given. With a lap count
            // it may stay 0, and the race is then planned by laps alone.
            const QString lap = ask(TPitPrompt::GreenLapTime, QStringLiteral("Green Lap Time"),
                                    QStringLiteral("Green Lap Time (m:ss.zzz)"), in.GreenLapTime);
            write(TPitField::GreenLapTime, lap);
            G = time(lap, TPitField::GreenLapTime);
            if (G < 1)
                end(QStringLiteral("Green Lap Time must be entered"), TPitField::GreenLapTime);
        }
        // 9.
        P = time(in.PitTime, TPitField::PitTime);
        r.PitStopTime = P;
    }

    // Laps of a timed race with the pit time of the stops they need taken off.
    int32_t lapsAfterStops(double stopValue)
    {
        // Part stops are charged as whole ones and a part lap is run to its end. For 2 hours, 1:00
        // laps and 3 stops of 30 seconds, 7,110 seconds are left, which is 118.5 laps, so 119.
        const int32_t pitting = mul(wholeStops(stopValue), P, TPitField::TotalLaps);
        return ceilInt(ratio(sub(D, pitting, TPitField::TotalLaps), G, TPitField::GreenLapTime), TPitField::TotalLaps);
    }

    // Steps 1 to 3 of a timed race. The repetition also ends when the lap count
    // comes out the same again (the two stop counts it compares may never agree,
    // 2:00:10 settles at 119 laps) or after kGreenPlanRounds, with s of that l.
    void greenPlan()
    {
        const int32_t PL = in.PaceLaps;
        // The first estimate leaves out pit time, and the stops it needs then take laps off. With
        // 2 hours, 1:00 laps, 30 second stops, 40 laps per tank and no pace laps: 120 laps need 2
        // stops, which leaves 119 laps; those need 1.975 stops, also 2 when rounded up, so the
        // plan is settled.
        l = ceilInt(ratio(D, G, TPitField::GreenLapTime), TPitField::TotalLaps);
        s = stops(l, PL);
        l = lapsAfterStops(s);
        for (int round = 0;; ++round) {
            const double lapsPerTank = ratio(Cap, ratio(TL, gE, TPitField::EconomyG), TPitField::TrackLength);
            // Counts the pace laps at the green economy, whereas stops() charges them at the
            // yellow one, so the two sides can differ for the same lap count.
            const double right = ratio(add(PL, l, TPitField::TotalLaps), lapsPerTank, TPitField::Capacity) - 1;
            // On this exit s still comes from the lap count before the last adjustment; it is the
            // rounded-up stops that agree.
            if (wholeStops(s) == wholeStops(right))
                return;
            // Brought up to date before the round limit is tested, so that exit leaves s matching
            // l.
            s = stops(l, PL);
            if (round >= kGreenPlanRounds)
                return;
            const int32_t next = lapsAfterStops(s);
            if (next == l)
                return;
            l = next;
        }
    }

    void writeGreenPlan()
    {
        // Replaces the text of the race laps field with the planned count, while the stops keep
        // their fraction.
        write(TPitField::TotalLaps, QString::number(l));
        write(TPitField::StopsRequired, FuelFixedText(s, 3, 1) + QStringLiteral(" stops"));
    }

    // The parameter i counts green laps only; the caution laps are added with their own lap time.
    // Pace laps cost fuel in the stop count but no time here.
    int32_t cautionFinish(int32_t i, double stopValue)
    {
        constexpr TPitField f = TPitField::ETAYellow;
        return add(add(mul(wholeStops(stopValue), P, f), mul(i, G, f), f), mul(NY, Y, f), f);
    }

    // Adds laps while the race with cautions ends before the duration.
    void fillCautionLaps(int32_t& i)
    {
        const int32_t n = add(in.PaceLaps, NY, TPitField::TotalLapsWithYellow);
        // The caller must set s for the given i first. It is worked out again after each added
        // lap, because one more lap can call for one more stop and so move the finish by more than
        // a lap.
        for (int round = 0; cautionFinish(i, s) < D; ++round) {
            if (round >= kCautionPlanRounds)
                endAt(TPitField::TotalLapsWithYellow, pitCaption(TPitField::TotalLapsWithYellow) + QStringLiteral(" is out of range."));
            i = add(i, 1, TPitField::TotalLapsWithYellow);
            s = stops(i, n);
        }
    }

    void writeCautionPlan(int32_t i, int32_t totalLaps)
    {
        write(TPitField::ETAYellow, timeText(cautionFinish(i, s)));
        write(TPitField::TotalLapsWithYellow,
              QString::number(totalLaps) + QStringLiteral("L (") + FuelFixedText(s, 2, 1) + QStringLiteral(" PS)"));
    }

    void modeA()
    {
        constexpr TPitField green = TPitField::ETAGreen;
        constexpr TPitField caution = TPitField::TotalLapsWithYellow;
        greenPlan();
        writeGreenPlan();
        r.FinishAtLap = l;
        r.Laps = l;
        // Kept now, because s is overwritten by the caution plan below.
        r.Stops = s;
        write(green, timeText(add(mul(wholeStops(s), P, green), mul(l, G, green), green)));
        // Converts the pit and caution time into green laps to get a starting count, rounded down
        // because fillCautionLaps can only add. With 119 laps, 2 stops of 30 seconds, 1:00 green
        // laps and 10 caution laps of 2:00, x is 119 - 1 - 20 + 10 = 108, so i starts at 98. At 40
        // laps per tank under either economy that finishes at 7,140 seconds, and one more lap
        // reaches the 7,200 of a 2 hour race: 99 green and 10 caution laps, 109 in all.
        const double x = double(l) - ratio(mul(wholeStops(s), P, caution), G, TPitField::GreenLapTime)
            - ratio(mul(NY, Y, caution), G, TPitField::GreenLapTime) + NY;
        int32_t i = sub(truncInt(x, caution), NY, caution);
        s = stops(i, add(in.PaceLaps, NY, caution));
        fillCautionLaps(i);
        writeCautionPlan(i, add(i, NY, caution));
    }

    // Plans by the duration first and then caps both plans at the race laps, so the limit reached
    // first decides.
    void modeB()
    {
        constexpr TPitField caution = TPitField::TotalLapsWithYellow;
        greenPlan();
        // The stop count must be worked out again for the shorter race, or it would still cover
        // laps that are not run.
        if (l > L) {
            l = L;
            s = stops(L, in.PaceLaps);
        }
        writeGreenPlan();
        r.FinishAtLap = l;
        r.Laps = l;
        r.Stops = s;
        // One more stop than the others count when s is whole; worked in 64 bits.
        const double afterLast = std::trunc(s + 1);
        // Holding the factor to the 32-bit range makes the conversion defined and keeps the sum of
        // the two products within 64 bits.
        if (!std::isfinite(afterLast) || std::fabs(afterLast) > double(std::numeric_limits<int32_t>::max()))
            endAt(TPitField::ETAGreen, pitCaption(TPitField::ETAGreen) + QStringLiteral(" is out of range."));
        const int64_t greenFinish = int64_t(afterLast) * P + int64_t(l) * G;
        write(TPitField::ETAGreen, timeText(greenFinish));
        const int32_t n = add(in.PaceLaps, NY, caution);
        // The time left for green laps and stops once the caution laps are run.
        const int32_t cautionTime = sub(D, mul(NY, Y, caution), caution);
        int32_t i = ceilInt(ratio(cautionTime, G, TPitField::GreenLapTime), caution);
        s = stops(i, n);
        // Uses the stops with their fraction, so 1.5 stops of 30 seconds take 45 seconds off. This
        // only sets the starting count; fillCautionLaps then tests the finish with whole stops.
        const int32_t pitting = ceilInt(double(P) * s, caution);
        i = ceilInt(ratio(sub(cautionTime, pitting, caution), G, TPitField::GreenLapTime), caution);
        s = stops(i, n);
        fillCautionLaps(i);
        // The race laps include the caution laps, so only the rest can be green, and the plan may
        // then finish before the duration.
        if (add(i, NY, caution) > L) {
            i = sub(L, NY, caution);
            s = stops(i, n);
        }
        writeCautionPlan(i, add(i, NY, caution));
    }

    // The lap count is fixed, so nothing is searched and FinishAtLap is left alone. A green lap
    // time of 0 is accepted and adds nothing to the finish times.
    void modeC()
    {
        constexpr TPitField green = TPitField::ETAGreen;
        constexpr TPitField caution = TPitField::TotalLapsWithYellow;
        l = L;
        s = stops(L, in.PaceLaps);
        writeGreenPlan();
        r.Laps = l;
        r.Stops = s;
        write(green, timeText(add(mul(wholeStops(s), P, green), mul(L, G, green), green)));
        // Caution laps replace green ones: 100 race laps with 10 under caution leave 90 green.
        const int32_t i = sub(L, NY, caution);
        s = stops(i, add(in.PaceLaps, NY, caution));
        writeCautionPlan(i, L);
    }
};

} // namespace

QString FuelFieldCaption(TFuelField field)
{
    switch (field) {
    case TFuelField::EconomyG: return QStringLiteral("Green Fuel Economy");
    case TFuelField::EconomyY: return QStringLiteral("Yellow Fuel Economy");
    case TFuelField::PerLapG: return QStringLiteral("Green Fuel per Lap");
    case TFuelField::PerLapY: return QStringLiteral("Yellow Fuel per Lap");
    case TFuelField::PerTankG: return QStringLiteral("Green Laps per Tank");
    case TFuelField::PerTankY: return QStringLiteral("Yellow Laps per Tank");
    case TFuelField::Capacity: return QStringLiteral("Fuel Tank Capacity");
    case TFuelField::TrackLength: return QStringLiteral("Track Length");
    case TFuelField::TotalLaps: return QStringLiteral("Race Laps");
    case TFuelField::PaceLaps: return QStringLiteral("Pace Laps");
    case TFuelField::YellowLaps: return QStringLiteral("Caution Laps");
    }
    return {};
}

QString FuelFixedText(double value, int precision, int decimals)
{
    return FormatFixedSeconds(value, precision, decimals);
}

QString FuelGeneralText(double value)
{
    return GpsNumberText(value);
}

// Recalculates the other fields from the one just left. All needed texts are read before anything
// goes into Writes, so bad text rewrites no field, though values already read, such as the track
// length, are in the result. Completed is set only when the end is reached.
TFuelEconomyResult ConvertFuelEconomy(const TFuelEconomyInput& in)
{
    using F = TFuelField;
    TFuelEconomyResult r;
    const bool metric = in.Metric;
    // The enum value is the index, so Texts has to follow the order of TFuelField.
    const auto text = [&in](F f) -> const QString& { return in.Texts[size_t(f)]; };
    const auto endAt = [&r](F f, const QString& message) {
        r.Focus = f;
        r.Message = message;
        return r;
    };
    // Shared by the checks of the sender and the track length, which is why step 5 reads the
    // sender's text again.
    double value = 0;
    // 1.
    if (!readNumber(text(in.Sender), value))
        return endAt(in.Sender, QStringLiteral("Value must be numeric"));
    // 2.
    if (!readNumber(text(F::TrackLength), value))
        return endAt(F::TrackLength, notNumber(FuelFieldCaption(F::TrackLength), text(F::TrackLength)));
    const double tl = metric ? value / KmPerMile : value;
    r.TrackLength = tl;
    // 3.
    int32_t finish = in.FinishAtLap;
    int32_t pace = in.PaceLaps;
    // Only the lap field just left is read again; the other count comes from the stored value. A
    // text such as 12.5 passes the numeric check above but is refused here.
    if (in.Sender == F::TotalLaps || in.Sender == F::PaceLaps) {
        int32_t laps = 0;
        if (!readWhole(text(in.Sender), laps))
            return endAt(in.Sender, notWhole(FuelFieldCaption(in.Sender), text(in.Sender)));
        (in.Sender == F::TotalLaps ? finish : pace) = laps;
        (in.Sender == F::TotalLaps ? r.FinishAtLap : r.PaceLaps) = laps;
    }
    // 4.
    double read[3] = {};
    const F economyFields[3] = {F::EconomyG, F::EconomyY, F::Capacity};
    for (int k = 0; k < 3; ++k) {
        if (!readNumber(text(economyFields[k]), read[k]))
            return endAt(economyFields[k], notNumber(FuelFieldCaption(economyFields[k]), text(economyFields[k])));
    }
    double gE = economyOf(read[0], metric);
    double yE = economyOf(read[1], metric);
    const double cap = metric ? read[2] / LitresPerGallon : read[2];
    r.Capacity = cap;
    // 5. A value that does not work out leaves the economy as it was.
    if (in.Changed && readNumber(text(in.Sender), value)) {
        // Stays NaN unless the sender is a per-lap or per-tank field, and then the economy read
        // above stands. On a 2.5 mile track, 0.5 gallons per lap gives 5 mpg, and so do 40 laps on
        // a 20 gallon tank. A division by 0 gives infinity or NaN and is dropped by the same test.
        double economy = std::numeric_limits<double>::quiet_NaN();
        switch (in.Sender) {
        case F::PerLapG:
        case F::PerLapY:
            if (tl > 0)
                economy = tl / (metric ? value / LitresPerGallon : value);
            break;
        case F::PerTankG:
        case F::PerTankY:
            economy = value * tl / cap;
            break;
        default:
            break;
        }
        if (std::isfinite(economy))
            (in.Sender == F::PerLapG || in.Sender == F::PerTankG ? gE : yE) = economy;
    }
    r.GreenEconomy = gE;
    r.YellowEconomy = yE;
    // 6. The first value that does not work out ends the rewriting.
    {
        const auto shown = [metric](double economy) { return metric ? MpgLitresFactor / economy : economy; };
        struct TRewrite {
            F Field;
            double Value;
            int Precision, Decimals;
        };
        // The order decides what is still written when a value fails. With a yellow economy of 0
        // in mpg, both economies and the green pair are written before the yellow per-lap value
        // stops the loop; in metric mode the yellow economy itself already stops it.
        std::vector<TRewrite> rewrites {{F::EconomyG, shown(gE), 6, 4}, {F::EconomyY, shown(yE), 6, 4}};
        if (tl > 0) {
            const double litres = metric ? LitresPerGallon : 1.0;
            rewrites.push_back({F::PerLapG, tl / gE * litres, 4, 3});
            rewrites.push_back({F::PerTankG, gE * cap / tl, 4, 2});
            rewrites.push_back({F::PerLapY, tl / yE * litres, 4, 3});
            rewrites.push_back({F::PerTankY, yE * cap / tl, 4, 2});
        }
        bool failed = false;
        for (const TRewrite& w : rewrites) {
            if (!std::isfinite(w.Value)) {
                failed = true;
                break;
            }
            r.Writes.emplace_back(w.Field, FuelFixedText(w.Value, w.Precision, w.Decimals));
        }
        // Without a track length the per-lap and per-tank figures have no meaning, so they are
        // zeroed, provided both economies could be shown.
        if (!failed && tl <= 0) {
            for (F f : {F::PerLapG, F::PerTankG, F::PerLapY, F::PerTankY})
                r.Writes.emplace_back(f, QStringLiteral("0.0"));
        }
    }
    // 7.
    if (tl > 0 && gE > 0) {
        // Counts pace laps at the green economy, unlike the pit-window calculator. 100 laps at 40
        // per tank give 1.5 stops. The sum is made in double, so two large counts cannot overflow,
        // and a capacity of 0 fails the finite test and leaves the text unset.
        const double stops = (double(finish) + pace) / (cap / (tl / gE)) - 1;
        if (std::isfinite(stops))
            r.StopsText = FuelFixedText(stops, 3, 1) + QStringLiteral(" stops");
    }
    // 8.
    r.Completed = true;
    return r;
}

TPitWindowResult CalculatePitWindows(const TPitWindowInput& in)
{
    // Filled by reference during the run, so the handlers can be empty: the message or the
    // question is already stored when the exception arrives.
    TPitWindowResult r;
    TPitCalc calc(in, r);
    try {
        calc.run();
    } catch (const TPitEnd&) {
    } catch (const TPitAskFirst&) {
    }
    return r;
}

std::optional<int32_t> OverrideTicksFromText(const QString& text, int32_t timeResolution)
{
    const int32_t tr = timeResolution > 0 ? timeResolution : 1;
    // A colon marks a clock text, so 1:30.000 at a resolution of 10 gives 900,000 ticks; any other
    // text is taken as plain seconds. A clock text that is unreadable or too large for 32 bits
    // gives no value.
    if (text.contains(QLatin1Char(':'))) {
        bool ok = false;
        const int32_t ms = ParseTimeTextMs(text, &ok);
        if (!ok)
            return std::nullopt;
        return Checked32(TOp::Mul, ms, tr);
    }
    return SecondsToTicks(text, tr);
}
