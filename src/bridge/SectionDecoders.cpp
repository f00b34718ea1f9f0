#include "bridge/Decoders.h"

void RegisterSectionDecoders() {}
