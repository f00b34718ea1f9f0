#include "bridge/Decoders.h"

void RegisterBridgeDecoders()
{
    RegisterRunDecoders();
    RegisterTrackDecoders();
    RegisterEntryDecoders();
    RegisterLapDecoders();
    RegisterSectionDecoders();
    RegisterResultsDecoders();
}
