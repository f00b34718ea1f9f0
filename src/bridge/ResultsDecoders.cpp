#include "bridge/Decoders.h"

void RegisterResultsDecoders() {}
