#include "model/Stints.h"

#include "OrdersTestSupport.h"

#include <gtest/gtest.h>

#include <QLatin1StringView>

#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using namespace ordertest;

namespace {

// The totals computed from scratch, straight from every lap's texts: the
// result the remembered letters of the lap texts must always reproduce.
void referenceTotals(const TCompetitorInfo& car, std::vector<TStint>& stints)
{
    const int32_t count = int32_t(stints.size());
    const int32_t lapCount = car.LapTimes.length();
    const int32_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    const double perSecond = 1000.0 * resolution;
    auto green = [](const QString& t) { return !t.isEmpty() && t.front() == QLatin1Char('G'); };
    for (int32_t si = 0; si < count; ++si) {
        TStint& s = stints[size_t(si)];
        int32_t to = -1;
        if (si == count - 1 && s.EndLap == 0)
            to = car.Laps;
        else if (s.EndLap > s.StartLap)
            to = s.EndLap;
        const int32_t from = std::max(s.StartLap, 1);
        to = std::min(to, lapCount - 1);
        int64_t total = 0, cleanGreenTime = 0, otherTime = 0;
        int32_t greenLaps = 0, cleanGreenLaps = 0, otherLaps = 0, bestLap = 0;
        int64_t best = std::numeric_limits<int32_t>::max();
        for (int32_t l = from; l <= to; ++l) {
            const TLapTimes& lap = car.LapTimes[l];
            const TLapTimes& previous = car.LapTimes[l - 1];
            total += lap.LapTime;
            const bool isGreen = green(lap.TrackStatus)
                && (previous.TrackStatus == QLatin1StringView("U") || green(previous.TrackStatus))
                && lap.LapTime > 0;
            if (isGreen) {
                ++greenLaps;
                if (lap.LapStatus != QLatin1StringView("P") && previous.LapStatus != QLatin1StringView("P")) {
                    ++cleanGreenLaps;
                    cleanGreenTime += lap.LapTime;
                }
            } else if (lap.LapTime > 0) {
                ++otherLaps;
                otherTime += lap.LapTime;
            }
            if (lap.LapTime > 0 && lap.LapTime < best) {
                best = lap.LapTime;
                bestLap = l;
            }
        }
        s.GreenLaps = greenLaps;
        s.OtherLaps = otherLaps;
        s.BestLap = bestLap;
        if (greenLaps + otherLaps > 0)
            s.AvgLapTime = double(total) / (greenLaps + otherLaps) / perSecond;
        s.AvgGreenLapTime = cleanGreenLaps > 0 ? double(cleanGreenTime) / cleanGreenLaps / perSecond : 0;
        s.AvgOtherLapTime = otherLaps > 0 ? double(otherTime) / otherLaps / perSecond : 0;
        s.BestLapTime = double(best) / perSecond;
    }
}

// Every total of the car's stints equals the from-scratch result (bit for bit).
::testing::AssertionResult totalsMatch(const TCompetitorInfo& car)
{
    std::vector<TStint> expected(car.Stints.begin(), car.Stints.end());
    referenceTotals(car, expected);
    for (int32_t i = 0; i < car.Stints.length(); ++i) {
        const TStint& a = car.Stints[i];
        const TStint& e = expected[size_t(i)];
        if (a.GreenLaps != e.GreenLaps || a.OtherLaps != e.OtherLaps || a.BestLap != e.BestLap
            || a.AvgLapTime != e.AvgLapTime || a.AvgGreenLapTime != e.AvgGreenLapTime
            || a.AvgOtherLapTime != e.AvgOtherLapTime || a.BestLapTime != e.BestLapTime)
            return ::testing::AssertionFailure()
                << "car " << car.CarNumber.toStdString() << " stint " << i << " (laps " << a.StartLap << ".."
                << a.EndLap << "): green " << a.GreenLaps << "/" << e.GreenLaps << " other " << a.OtherLaps << "/"
                << e.OtherLaps << " best " << a.BestLap << "/" << e.BestLap << " avg " << a.AvgLapTime << "/"
                << e.AvgLapTime << " green avg " << a.AvgGreenLapTime << "/" << e.AvgGreenLapTime << " other avg "
                << a.AvgOtherLapTime << "/" << e.AvgOtherLapTime << " best time " << a.BestLapTime << "/"
                << e.BestLapTime;
    }
    return ::testing::AssertionSuccess();
}

struct StintTotalsTest : ::testing::Test {
    std::mt19937 rng;
    // Texts shared between laps, as a crossing's flag copied to many laps.
    std::vector<QString> shared;

    void SetUp() override
    {
        ResetWithTrack();
        for (const char* n : {"7", "12", "3"})
            AddCar(QString::fromLatin1(n));
        for (const char* t : {"G", "Y", "U", "P", "T", "GF", "K", "R"})
            shared.push_back(QString::fromLatin1(t));
    }
    void TearDown() override { ResetModelState(); }

    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

    // A status text with every kind of storage: literal, shared, fresh, empty and null.
    QString someText(bool lapStatus)
    {
        static const char* const letters[] = {"G", "Y", "U", "P", "T", "GF", "", "I"};
        switch (pick(0, 5)) {
        case 0:
            return lapStatus ? QStringLiteral("P") : QStringLiteral("G");
        case 1:
            return lapStatus ? QStringLiteral("T") : QStringLiteral("U");
        case 2:
        case 3:
            return shared[size_t(pick(0, int32_t(shared.size()) - 1))];
        case 4:
            return QString::fromLatin1(letters[pick(0, 7)]);
        default:
            return QString();
        }
    }

    // Changes one lap text in one of the ways the model's writers do.
    void changeText(QString& text, bool lapStatus)
    {
        static const char* const letters[] = {"G", "Y", "U", "P", "T"};
        switch (pick(0, 6)) {
        case 0:
            text = someText(lapStatus);
            break;
        case 1: // in place when the text is not shared
            if (!text.isEmpty())
                text[0] = QLatin1Char(letters[pick(0, 4)][0]);
            break;
        case 2: // may reuse the text's own storage
            text = QLatin1StringView(letters[pick(0, 4)]);
            break;
        case 3:
            text.append(QLatin1Char('F'));
            break;
        case 4:
            text.clear();
            break;
        case 5:
            text.truncate(pick(0, 1));
            break;
        default: { // a shared text changed through another holder
            QString& s = shared[size_t(pick(0, int32_t(shared.size()) - 1))];
            text = s;
            s[0] = QLatin1Char(letters[pick(0, 4)][0]);
            break;
        }
        }
    }

    void fillLap(TLapTimes& lap)
    {
        lap.TrackStatus = someText(false);
        lap.LapStatus = someText(true);
        lap.LapTime = pick(0, 9) == 0 ? pick(-1, 0) : pick(80000, 130000);
    }

    void addLap(TCompetitorInfo& car)
    {
        if (car.LapTimes.isEmpty())
            car.LapTimes.setLength(1);
        TLapTimes lap;
        fillLap(lap);
        car.LapTimes.append(lap);
        car.Laps = car.LapTimes.length() - 1;
        car.CurrentLapNumber = car.Laps + 1;
    }

    // One random edit of laps, stints, cars or the session; returns the car
    // whose totals were brought up to date.
    TCompetitorInfo& randomEdit()
    {
        TCompetitorInfo& car = LiveCompetitors[pick(0, LiveCompetitors.length() - 1)];
        const int32_t laps = car.LapTimes.length();
        switch (pick(0, 21)) {
        case 21: // a copy under another number shares the laps and is brought up to date around a correction
            if (laps > 0) {
                TCompetitorInfo copy = car;
                copy.CarNumber += QLatin1Char('c');
                UpdateStintTotals(copy);
                car.LapTimes[pick(0, laps - 1)].LapTime = pick(70000, 140000);
                UpdateStintTotals(copy);
            }
            break;
        case 20: // one of the last laps written through a reference held across the totals
            if (laps > 0) {
                TLapTimes& lap = car.LapTimes[pick(std::max(0, laps - 3), laps - 1)];
                UpdateRunningStint(car);
                lap.LapTime = pick(70000, 140000);
                changeText(lap.TrackStatus, false);
            }
            break;
        case 0: case 1: case 2: case 3: case 4: case 5:
            addLap(car);
            UpdateRunningStint(car);
            break;
        case 6: // an old lap's time corrected
            if (laps > 0)
                car.LapTimes[pick(0, laps - 1)].LapTime = pick(0, 3) == 0 ? 0 : pick(70000, 140000);
            break;
        case 7:
        case 8: // an old lap's flag or status corrected
            if (laps > 0) {
                TLapTimes& lap = car.LapTimes[pick(0, laps - 1)];
                const bool status = pick(0, 1) == 1;
                changeText(status ? lap.LapStatus : lap.TrackStatus, status);
            }
            break;
        case 9: // a lap deleted or inserted
            if (laps > 2 && pick(0, 1)) {
                car.LapTimes.remove(pick(1, laps - 1));
            } else {
                TLapTimes lap;
                fillLap(lap);
                car.LapTimes.insert(pick(0, laps), lap);
            }
            car.Laps = std::max(0, car.LapTimes.length() - 1 - pick(0, 1));
            break;
        case 10:
            StartStint(car, pick(0, 1000000), pick(0, car.Laps + 1));
            break;
        case 11:
            EndStint(car, pick(0, 1000000), pick(-1, car.Laps + 1));
            break;
        case 12: // a stint's laps edited
            if (!car.Stints.isEmpty()) {
                TStint& s = car.Stints[pick(0, car.Stints.length() - 1)];
                s.StartLap = pick(-1, car.Laps + 2);
                s.EndLap = pick(0, 2) == 0 ? 0 : pick(0, car.Laps + 2);
            }
            break;
        case 13:
            if (!car.Stints.isEmpty())
                car.Stints.remove(pick(0, car.Stints.length() - 1));
            break;
        case 14: // every car's averages change with the resolution
            LiveSessionInfo.TimeResolution = pick(0, 3) == 0 ? 10 : 1;
            for (TCompetitorInfo& c : LiveCompetitors)
                UpdateStintTotals(c);
            break;
        case 15: { // cars re-sorted or renumbered
            const int32_t a = pick(0, LiveCompetitors.length() - 1);
            const int32_t b = pick(0, LiveCompetitors.length() - 1);
            if (pick(0, 1))
                std::swap(LiveCompetitors[a], LiveCompetitors[b]);
            else
                std::swap(LiveCompetitors[a].CarNumber, LiveCompetitors[b].CarNumber);
            break;
        }
        case 16: // laps cut back or emptied
            car.LapTimes.setLength(pick(0, 1) ? 0 : pick(0, laps));
            car.Laps = std::max(0, car.LapTimes.length() - 1);
            break;
        case 17: // the laps counter running ahead of the stored laps
            car.Laps = pick(0, laps + 2);
            break;
        case 18: // several laps stored before the totals are brought up to date
            for (int32_t k = pick(3, 6); k > 0; --k)
                addLap(car);
            break;
        case 19: { // a stint appended or its totals written by another writer (a session file, a snapshot)
            if (pick(0, 1) && !car.Stints.isEmpty()) {
                car.Stints[pick(0, car.Stints.length() - 1)].GreenLaps = -1;
            } else {
                TStint s;
                s.StartLap = pick(0, car.Laps + 1);
                car.Stints.append(s);
            }
            break;
        }
        default:
            break;
        }
        UpdateStintTotals(car);
        return car;
    }
};

} // namespace

TEST_F(StintTotalsTest, RememberedLapTextsGiveTheFromScratchTotals)
{
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        rng.seed(seed);
        for (int32_t step = 0; step < 2500; ++step) {
            ASSERT_TRUE(totalsMatch(randomEdit())) << "seed " << seed << " step " << step;
            // Every other car is brought up to date too, as their own crossings would.
            TCompetitorInfo& other = LiveCompetitors[pick(0, LiveCompetitors.length() - 1)];
            UpdateStintTotals(other);
            ASSERT_TRUE(totalsMatch(other)) << "seed " << seed << " step " << step;
        }
        ResetWithTrack();
        for (const char* n : {"7", "12", "3"})
            AddCar(QString::fromLatin1(n));
    }
}

TEST_F(StintTotalsTest, LongStintsSummedOnGiveTheFromScratchTotals)
{
    // Long running stints, as in a long race: the totals sum on from kept sums
    // over the last laps, while every kind of edit still comes now and then.
    for (uint32_t seed : {11u, 12u, 13u}) {
        rng.seed(seed);
        for (int32_t step = 0; step < 3000; ++step) {
            TCompetitorInfo& car = LiveCompetitors[pick(0, LiveCompetitors.length() - 1)];
            if (pick(0, 9) < 8) {
                addLap(car);
                UpdateRunningStint(car);
                ASSERT_TRUE(totalsMatch(car)) << "seed " << seed << " step " << step;
                if (pick(0, 3) == 0) {
                    // One of the last laps written through a reference taken
                    // before the totals ran: that write leaves no mark.
                    const int32_t n = car.LapTimes.length();
                    const int32_t l = pick(std::max(0, n - 3), n - 1);
                    TLapTimes& lap = const_cast<TLapTimes&>(std::as_const(car.LapTimes)[l]);
                    lap.LapTime = pick(70000, 140000);
                    changeText(lap.TrackStatus, false);
                    UpdateRunningStint(car);
                    ASSERT_TRUE(totalsMatch(car)) << "seed " << seed << " step " << step;
                }
            } else {
                ASSERT_TRUE(totalsMatch(randomEdit())) << "seed " << seed << " step " << step;
            }
        }
        ResetWithTrack();
        for (const char* n : {"7", "12", "3"})
            AddCar(QString::fromLatin1(n));
    }
}

TEST_F(StintTotalsTest, TextChangedInPlaceIsSeen)
{
    // A text that only the lap holds is changed in its own storage.
    TCompetitorInfo& car = LiveCompetitors[0];
    car.LapTimes.setLength(4);
    for (int32_t l = 0; l < 4; ++l) {
        car.LapTimes[l].TrackStatus = QString::fromLatin1("G");
        car.LapTimes[l].LapStatus = QString::fromLatin1("T");
        car.LapTimes[l].LapTime = 90000 + l;
    }
    car.Laps = 3;
    StartStint(car, 0, 1);
    EXPECT_EQ(car.Stints[0].GreenLaps, 3);
    car.LapTimes[2].TrackStatus[0] = QLatin1Char('Y');
    car.LapTimes[3].LapStatus = QLatin1StringView("P");
    UpdateStintTotals(car);
    EXPECT_EQ(car.Stints[0].GreenLaps, 1);
    EXPECT_EQ(car.Stints[0].OtherLaps, 2);
    EXPECT_TRUE(totalsMatch(car));
}
