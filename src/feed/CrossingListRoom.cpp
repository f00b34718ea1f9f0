#include "feed/CrossingListRoom.h"

#include "model/Globals.h"

#include <algorithm>
#include <cmath>

bool ReserveCrossingListsAhead = true;

namespace {

// Fewer crossings than this, or less of the session run, tell no rate.
constexpr int32_t kFirstProjected = 256;
constexpr double kFirstProjectedSeconds = 300;
constexpr int32_t kFirstProjectedLaps = 5;
// The projection's margin, for a session whose rate picks up after its start.
constexpr double kMargin = 1.5;
// Bounds of the room: a projection from a short run is held to a multiple of
// the count so far, and no list gets more than the bridge's transfers allow.
constexpr int64_t kMaxGrowth = 512;
constexpr int64_t kMaxRoom = 4'000'000;

} // namespace

int32_t CrossingListRoom(int32_t length, double elapsedSeconds, double timeToGo, int32_t leaderLap, int32_t lapsToGo)
{
    if (length < kFirstProjected)
        return 0;
    double scale = 0;
    if (elapsedSeconds >= kFirstProjectedSeconds && timeToGo > 0)
        scale = (elapsedSeconds + timeToGo) / elapsedSeconds;
    else if (leaderLap >= kFirstProjectedLaps && lapsToGo > 0)
        scale = double(int64_t(leaderLap) + lapsToGo) / double(leaderLap);
    if (!std::isfinite(scale) || scale <= 1)
        return 0;
    const double projected = double(length) * scale * kMargin;
    const int64_t room = std::min({int64_t(std::min(projected, double(kMaxRoom))), int64_t(length) * kMaxGrowth, kMaxRoom});
    return room > 2 * int64_t(length) ? int32_t(room) : 0;
}

void ReserveCrossingListRoom(DynArray<TCrossingInfo>& list)
{
    if (!ReserveCrossingListsAhead || list.length() < list.capacity())
        return;
    const TSessionInfo& s = LiveSessionInfo;
    if (const int32_t room = CrossingListRoom(list.length(), s.ElapsedSeconds, s.TimeToGo, s.LeaderLap, s.LapsToGo))
        list.reserve(room);
}
