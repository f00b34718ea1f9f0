// libFuzzer target for the bridge decoding: any bytes arrive as received
// chunks (the first byte picks the chunk size, and by its top bit the
// main-thread or the threaded pass, whose hand-overs run at once) and go through the line
// cutter, the classifier and the dispatch table into the mirror database in
// memory; every object type of the mirror has a decoder that runs the common
// frame. Nothing may crash, and a pass must leave no complete line behind.
#include "BridgeFuzzModel.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bridgefuzz::Model().Run(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
