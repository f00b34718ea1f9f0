#pragma once
// The program's window libraries joined to the main window: the rows of the
// pop-up windows, the track map and the links between them. The program and
// the program tests that run it as a whole call it before RunLapvane.

void RegisterProgramWindows();
