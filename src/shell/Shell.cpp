/*
 * Holds one unowned pointer, which SetShell replaces and Shell returns.
 */
#include "shell/Shell.h"

namespace {
TShell* g_shell = nullptr;
}

TShell* Shell()
{
    return g_shell;
}

void SetShell(TShell* shell)
{
    g_shell = shell;
}
