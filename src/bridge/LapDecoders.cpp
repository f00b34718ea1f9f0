#include "bridge/Decoders.h"

void RegisterLapDecoders() {}
