#include "bridge/Decoders.h"

void RegisterTrackDecoders() {}
