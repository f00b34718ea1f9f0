#pragma once
// Whether the program has decoded the whole race a feed simulator served: the
// stream ended and the decoder counted as many records as the generator made.
// The stream handed to a socket or an empty input buffer says neither: the
// input thread may not have read the rest yet.

#include "feed/TimeGear.h"
#include "feedsim/FeedServer.h"

namespace lvtest {

// `before` is the decoder's count when the stream began. A race with
// telemetry needs a paced stream: far behind, the program drops telemetry
// lines uncounted.
inline bool RaceDecoded(const lv::feedsim::FeedServer& server, int before = 0)
{
    const lv::feedsim::RaceGenerator* generator = server.generator();
    return server.streamFinished() && generator && TimeGear && TimeGear->InCount - before >= generator->truth().lines;
}

} // namespace lvtest
