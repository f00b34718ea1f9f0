/*
 * Defines the program-wide KestraBridgeHooks object with its default contents.
 */
#include "shell/KestraBridgeHooks.h"

TKestraBridgeHooks KestraBridgeHooks;
