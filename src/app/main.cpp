// Lapvane: live timing for a racing team.

#include "main/Program.h"
#include "popups/Alert.h"
#include "popups/FlagTimes.h"
#include "popups/PostPitCar.h"
#include "popups/RunningOrderWindow.h"
#include "popups/TimeCard.h"

int main(int argc, char** argv)
{
    // The main window reaches the pop-up windows only through these rows and commands.
    RegisterPopupWindows();
    RegisterAlertWindow();
    RegisterFlagTimesWindow();
    RegisterPostPitWindow();
    RegisterTimeCards();
    return RunLapvane(argc, argv);
}
