#include "FeedTestSupport.h"

#include "feed/FastestLaps.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feedsim/RaceGenerator.h"

#include <QMutexLocker>

#include <algorithm>
#include <numeric>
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
            EXPECT_EQ(kept.Lap, lap.Lap) << c.CarNumber.toStdString() << " place " << p;
            EXPECT_EQ(kept.LapTime, lap.LapTime);
            EXPECT_EQ(kept.ElapsedTime, lap.ElapsedTime);
            EXPECT_EQ(kept.TrackStatus, lap.TrackStatus);
            EXPECT_EQ(kept.LapStatus, lap.LapStatus);
            EXPECT_EQ(kept.Passes, lap.Passes);
            EXPECT_TRUE(kept.Sections.sharesWith(lap.Sections) || (kept.Sections.isEmpty() && lap.Sections.isEmpty()));
        }
        laps += own.length();
    }
    EXPECT_GT(laps, 12 * 20);
}
