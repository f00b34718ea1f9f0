/*
 * Defines the single hook set shared through the header's extern declaration.
 */
#include "main/KestraBridgeHooks.h"

TKestraBridgeHooks KestraBridgeHooks;
