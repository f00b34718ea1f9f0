#pragma once
// Fills the window registry's rows of every pop-up window and hooks in the
// track map and the bridge module: the program does it before the main window exists, and the soak
// test and benchmark do the same, so a window kind added here joins them.

void RegisterProgramWindows();

// The setup window's hooks into the main window (part of RegisterProgramWindows).
void ConnectSetupToMain();
