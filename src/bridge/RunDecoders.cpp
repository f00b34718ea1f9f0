#include "bridge/Decoders.h"

void RegisterRunDecoders() {}
