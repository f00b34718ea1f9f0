#pragma once
// What the main window and the program block ask of the bridge module, which
// lives in a library above this one: the program fills these in at start-up.
// Empty hooks: no bridge module.

#include <functional>

struct TKestraBridgeHooks {
    // Makes the bridge module (the program block, right after the main window).
    std::function<void()> Create;
    // Frees it at the end of the program.
    std::function<void()> Destroy;
    // Data arrived lately: the caption names "KESTRA" among its sources.
    std::function<bool()> Active;
    // The first bridge connection is up: the caption reports no feed as not
    // connected and activation starts no feed connection.
    std::function<bool()> Connected;
    // Writes the module's settings section with the program's settings.
    std::function<void()> SaveSettings;
};
extern TKestraBridgeHooks KestraBridgeHooks;

inline bool KestraBridgeActive()
{
    return KestraBridgeHooks.Active && KestraBridgeHooks.Active();
}
inline bool KestraBridgeConnected()
{
    return KestraBridgeHooks.Connected && KestraBridgeHooks.Connected();
}
