#pragma once

// Custom sections from the track INI, and the track of the running session
// stored in the session database ("SessionInfo" and "SectionInfo") with the
// section aliases written back to the track INI.

#include "model/Globals.h"

class QObject;

// Adds the track INI's custom sections (typed "C") to the section list and
// rebuilds the track definition (unless it is custom-defined and has lines).
void LoadCustomSections();

// Writes the session's row of "SessionInfo" and the current session's rows of
// "SectionInfo" (rows of other sessions are kept), and every section's alias
// to the track INI. Sets SectionTimesValid to whether every section has both
// lines. False, with the reason in LastErrorText, when a row could not be written.
bool StoreTrackInfo();

// A hook for the status bar's session date; it does nothing.
void UpdateSessionDatePanel(QObject* panel, bool show, double sessionStart);
