#include "bridge/Decoders.h"

void RegisterEntryDecoders() {}
