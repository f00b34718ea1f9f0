#pragma once
// The object decoders, set into the dispatch table at start-up. Each group
// sets the rows of its own object types.

void RegisterBridgeDecoders();
// The same when no row of the dispatch table has a decoder yet; a table that
// has some (registered before, or set by a test) stays as it is.
void EnsureBridgeDecoders();

void RegisterRunDecoders();     // Event, Run, Series
void RegisterTrackDecoders();   // the track objects
void RegisterEntryDecoders();   // competitors, drivers, entrants, teams, weather, heartbeat, telemetry
void RegisterLapDecoders();     // Lap, LineCrossing
void RegisterSectionDecoders(); // section times, flags, pit stops, passes
void RegisterResultsDecoders(); // Results
