#pragma once

// A session copied apart from the live one: every dynamic array gets storage
// of its own, arrays that shared storage in the source share it in the copy
// (the display set and the live set, a car's lap and its copies), and the
// objects the records own (telemetry lists, car pictures) are cloned once
// each. Nothing written afterwards to one state is seen in the other, so a
// copy can be kept and later swapped in (SwapModelState) as the session it was.

#include "model/Globals.h"

// Copies the session members of from into into, a fresh state (its session
// members at their initial values). Program members are left alone. Reads
// from only through const access, so no write mark of the source moves.
void CopySessionState(const TModelState& from, TModelState& into);
