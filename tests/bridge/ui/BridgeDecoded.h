#pragma once
// What a bridge test waits for before it checks what was decoded. Lines
// handed to a socket or an empty buffer are no sign of it: the rest may still
// be on its way.

#include "bridge/KestraModule.h"
#include "bridgesim/BridgeSim.h"

#include <QMutexLocker>

// Whether the bridge window has decoded everything the fake bridge sent it:
// every byte the fake wrote arrived, and finished decoding passes took in the
// lines of every byte that arrived (their changes told), on whichever thread
// the passes ran.
inline bool BridgeDecodedAll(const lv::bridgesim::BridgeSimServer& sim, const TKestraModuleState& link)
{
    return link.inbytes == sim.bytesSent() && link.decodedbytes.load() == link.inbytes;
}

// Whether nothing whole waits for the decoder: text put in without a
// connection (a replay) decoded. Only with the passes on this thread (the
// main-thread mode), where they run between this thread's events.
inline bool BuffersDecoded(TKestraModuleState& link)
{
    QMutexLocker lock(&link.streamcriticalsection);
    return link.instream.isEmpty() && link.tmpstream.size() == link.tmpstreamPos;
}
