#include "FeedTestSupport.h"
#include "../model/LapCopyCheck.h"

#include "feed/FastestLaps.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feedsim/RaceGenerator.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace lv::feedsim;

class FastestLapsRace : public InputFeedTest {};

} // namespace

// The sorted laps are kept from lap to lap, a lap whose time changed moving to
// its new place: after a whole generated race (and the sync before a snapshot)
// they are what sorting every car's laps afresh gives.
TEST_F(FastestLapsRace, KeptOrderIsTheFullSortOnAGeneratedRace)
{
    GeneratorOptions options;
    options.cars = 12;
    options.sections = 5;
    options.durationHours = 0.75;
    options.seed = 3;
    RaceGenerator generator(options);
    const std::string stream = generator.generateAll();
    LiveSessionInfo.RunType = QStringLiteral("R");
    LogToDatabase = false;
    TFeedProcessor processor(gear);
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(QByteArrayView(stream.data(), qsizetype(stream.size())));
    }
    for (int pass = 0; pass < 100000 && InputBuffer.size() >= 5; ++pass)
        processor.ProcessInput();

    // Between laps only each lap's number and time are kept up to date in
    // every element; the whole array is brought up to date before it is
    // written out. An old lap corrected after the fact shows the difference.
    for (TCompetitorInfo& c : LiveCompetitors) {
        if (c.LapTimes.length() > 4) {
            c.LapTimes[2].TrackStatus = QStringLiteral("Y");
            c.LapTimes[2].Passes += 7;
        }
    }
    SyncFastestLaps();

    int64_t laps = 0;
    for (const TCompetitorInfo& c : LiveCompetitors) {
        const DynArray<TLapTimes>& own = c.LapTimes;
        ASSERT_EQ(c.FastestLaps.length(), own.length()) << c.CarNumber.toStdString();
        std::vector<int32_t> order(size_t(own.length()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&own](int32_t a, int32_t b) { return own[a].LapTime < own[b].LapTime; });
        for (int32_t p = 0; p < own.length(); ++p) {
            const TLapTimes& kept = c.FastestLaps[p];
            const TLapTimes& lap = own[order[size_t(p)]];
            SCOPED_TRACE(c.CarNumber.toStdString() + " place " + std::to_string(p));
            laptest::ExpectSameLap(kept, lap);
        }
        laps += own.length();
    }
    EXPECT_GT(laps, 12 * 20);
}

// The kept order against a fresh sort over many random edits: laps added one
// or several at a time, lap times corrected anywhere (ties and laps without a
// time included), laps dropped or renumbered, other fields changed, one of
// the last laps written through a reference taken before the refresh (which
// leaves no write mark), the laps' other write mark taken, the same laps
// sorted for another car record that shares them. Once the places' times are
// written (SyncFastestLapTimes, not after every refresh) every place has its
// lap and time, the lap number as last copied (copied when the lap is placed,
// while it is one of the last three, and when every lap is compared), and the
// recent or newly placed laps are whole copies; with every lap compared, the
// whole array is the fresh sort. Before that, the places up to the best lap's
// and the one after already have theirs, and an array let go is left with
// every place's as last refreshed.
TEST(FastestLapsKept, MatchesAFreshSortOverRandomEdits)
{
    ForgetFastestLaps();
    std::mt19937 rng(17);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 40; ++round) {
        TCompetitorInfo c;
        const int32_t slot = round % 3;
        ForgetFastestLaps();
        // What each lap's copy was made from: its lap number and time.
        std::vector<int32_t> copiedLap;
        std::vector<int64_t> copiedTime;
        // Each place's lap number and time as last checked.
        std::vector<std::pair<int32_t, int64_t>> places;
        DynArray<TLapTimes> letGo;
        std::vector<std::pair<int32_t, int64_t>> letGoPlaces;
        bool rebuild = true;
        // Few distinct times make ties common; 0 is a lap without a time.
        const int32_t spread = round % 2 == 0 ? 6 : 100000;
        auto time = [&] { return pick(0, 9) == 0 ? int64_t(0) : int64_t(90000 + pick(0, spread)); };
        for (int step = 0; step < 250; ++step) {
            const int32_t what = pick(0, 99);
            DynArray<TLapTimes>& laps = c.LapTimes;
            if (what < 45 || laps.isEmpty()) {
                // The usual lap: the running lap gets its time, a new one starts.
                // In some rounds a lap number far ahead brings hundreds at once.
                const int32_t more = round % 4 == 3 && step == 20 ? 300 : pick(0, 9) == 0 ? pick(2, 5) : 1;
                rebuild = rebuild || more > 256;
                if (!laps.isEmpty())
                    laps.last().LapTime = time();
                for (int32_t m = 0; m < more; ++m) {
                    TLapTimes lap;
                    lap.Lap = laps.length();
                    lap.LapTime = m + 1 < more ? time() : 0;
                    lap.Driver = QString::number(pick(0, 3));
                    lap.Sections.setLength(pick(0, 2));
                    laps.append(lap);
                }
            } else if (what < 70) {
                for (int32_t m = pick(1, 3); m > 0; --m)
                    laps[pick(0, laps.length() - 1)].LapTime = time();
            } else if (what < 85) {
                TLapTimes& lap = laps[pick(0, laps.length() - 1)];
                lap.Passes += 1;
                lap.TrackStatus = QString::number(pick(0, 5));
            } else if (what < 90) {
                laps[pick(0, laps.length() - 1)].Lap += 1000;
            } else if (what < 94 && laps.length() > 2) {
                laps.setLength(laps.length() - pick(1, 2));
                rebuild = true;
            } else if (what < 96) {
                letGo = c.FastestLaps; // held on, as by a copy of the car
                letGoPlaces = places;
                c.FastestLaps = c.FastestLaps.copy(); // someone else's array now
                rebuild = true;
            } else if (what < 97) {
                laps.last().LapStatus = QStringLiteral("In Pit");
            } else if (what < 98) {
                const int32_t n = laps.length();
                TLapTimes& held = const_cast<TLapTimes&>(std::as_const(laps)[pick(std::max(0, n - 3), n - 1)]);
                held.LapTime = time();
            } else if (what < 99) {
                laps.takeWriteMark(0); // the stint totals' mark
            } else {
                // A lap corrected, then a copy of the car that shares its laps sorts
                // them into an array of its own (taking the laps' mark).
                laps[pick(0, laps.length() - 1)].LapTime = time();
                TCompetitorInfo other = c;
                other.FastestLaps = DynArray<TLapTimes>();
                RefreshFastestLaps(3, other);
            }
            const bool every = pick(0, 7) == 0;
            if (pick(0, 3) == 0)
                c.BestLapTime = time();
            RefreshFastestLaps(slot, c, every);
            if (!letGo.isEmpty()) {
                ASSERT_EQ(letGo.length(), int32_t(letGoPlaces.size()));
                for (int32_t p = 0; p < letGo.length(); ++p) {
                    ASSERT_EQ(std::as_const(letGo)[p].Lap, letGoPlaces[size_t(p)].first) << round << "/" << step;
                    ASSERT_EQ(std::as_const(letGo)[p].LapTime, letGoPlaces[size_t(p)].second);
                }
                letGo.reset();
            }

            // Checked through a const view: reading marks no lap as written.
            const DynArray<TLapTimes>& view = c.LapTimes;
            const int32_t n = view.length();
            const int32_t kept = int32_t(copiedLap.size());
            copiedLap.resize(size_t(n));
            copiedTime.resize(size_t(n));
            for (int32_t k = 0; k < n; ++k) {
                const bool placed = rebuild || k >= kept || copiedTime[size_t(k)] != view[k].LapTime;
                if (placed || every || k >= std::min(kept, n) - 3) {
                    copiedLap[size_t(k)] = view[k].Lap;
                    copiedTime[size_t(k)] = view[k].LapTime;
                }
            }
            rebuild = false;

            std::vector<int32_t> order(static_cast<size_t>(n));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&view](int32_t a, int32_t b) { return view[a].LapTime < view[b].LapTime; });
            ASSERT_EQ(c.FastestLaps.length(), n) << round << "/" << step;
            places.resize(size_t(n));
            int32_t front = 0;
            while (front < n && view[order[size_t(front)]].LapTime < c.BestLapTime)
                ++front;
            for (int32_t p = 0; p < n; ++p) {
                const int32_t k = order[size_t(p)];
                places[size_t(p)] = {copiedLap[size_t(k)], view[k].LapTime};
                if (p < front + 2) {
                    ASSERT_EQ(std::as_const(c.FastestLaps)[p].Lap, places[size_t(p)].first) << round << "/" << step;
                    ASSERT_EQ(std::as_const(c.FastestLaps)[p].LapTime, places[size_t(p)].second);
                }
            }
            // Every few refreshes nothing reads the whole array in between.
            if (!every && pick(0, 2) == 0)
                continue;
            SyncFastestLapTimes();
            for (int32_t p = 0; p < n; ++p) {
                const TLapTimes& kept = c.FastestLaps[p];
                const int32_t k = order[size_t(p)];
                const TLapTimes& lap = view[k];
                ASSERT_EQ(kept.Lap, copiedLap[size_t(k)]) << round << "/" << step << " place " << p;
                ASSERT_EQ(kept.LapTime, lap.LapTime);
                if (every || k >= n - 3) {
                    ASSERT_EQ(kept.Lap, lap.Lap);
                    ASSERT_EQ(kept.Passes, lap.Passes) << round << "/" << step << " place " << p;
                    ASSERT_EQ(kept.TrackStatus, lap.TrackStatus);
                    ASSERT_EQ(kept.LapStatus, lap.LapStatus);
                    ASSERT_EQ(kept.Driver, lap.Driver);
                    ASSERT_TRUE(kept.Sections.sharesWith(lap.Sections) || (kept.Sections.isEmpty() && lap.Sections.isEmpty()));
                }
            }
        }
    }
    ForgetFastestLaps();
}

// The copies a fresh sort writes, moved into their places from one copy of
// the laps, against copies assigned place by place: the same laps at every
// place, over orders already in place, reversed, with few laps out of place
// and shuffled, for none to a few thousand laps.
TEST(FastestLapsFresh, CopiesInOrderMatchThePlainCopies)
{
    std::mt19937 rng(29);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        const int32_t n = round < 4 ? round : pick(0, round % 10 == 0 ? 3000 : 40);
        DynArray<TLapTimes> laps;
        for (int32_t k = 0; k < n; ++k) {
            TLapTimes lap;
            lap.Lap = k;
            lap.LapTime = pick(0, 3) == 0 ? 0 : 90000 + pick(0, 500);
            lap.Driver = QString::number(pick(0, 3));
            lap.TrackStatus = pick(0, 1) ? QStringLiteral("G") : QString();
            lap.Passes = pick(0, 9);
            lap.FuelUsed = pick(0, 100) / 7.0;
            lap.Sections.setLength(pick(0, 2));
            lap.TelemetryTrace = reinterpret_cast<TTelemetryList*>(uintptr_t(8 * (k + 1)));
            laps.append(lap);
        }
        std::vector<int32_t> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        switch (round % 4) {
        case 0: break;
        case 1: std::reverse(order.begin(), order.end()); break;
        case 2:
            for (int32_t s = 0; n > 1 && s < 3; ++s)
                std::swap(order[size_t(pick(0, n - 1))], order[size_t(pick(0, n - 1))]);
            break;
        default: std::shuffle(order.begin(), order.end(), rng); break;
        }
        const DynArray<TLapTimes> fast = LapCopiesInOrder(laps, order);
        const DynArray<TLapTimes> plain = LapCopiesInOrderPlain(laps, order);
        ASSERT_EQ(fast.length(), n) << round;
        ASSERT_EQ(plain.length(), n) << round;
        EXPECT_FALSE(n > 0 && fast.sharesWith(laps));
        for (int32_t p = 0; p < n; ++p) {
            const TLapTimes& a = fast[p];
            const TLapTimes& b = plain[p];
            const TLapTimes& lap = std::as_const(laps)[order[size_t(p)]];
            ASSERT_EQ(a.Lap, lap.Lap) << round << " place " << p;
            SCOPED_TRACE(std::to_string(round) + " place " + std::to_string(p));
            laptest::ExpectSameLap(a, lap);
            laptest::ExpectSameLap(b, lap);
        }
    }
}
