// Lapvane: live timing for a racing team.

#include "main/Program.h"
#include "popups/RunningOrderWindow.h"

int main(int argc, char** argv)
{
    // The main window reaches the pop-up windows only through these rows.
    RegisterRunningOrderWindow();
    return RunLapvane(argc, argv);
}
