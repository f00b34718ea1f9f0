// Lapvane: live timing for a racing team.

#include "main/Program.h"
#include "popups/Alert.h"
#include "popups/FlagTimes.h"
#include "popups/PostPitCar.h"
#include "popups/TimeCard.h"

int main(int argc, char** argv)
{
    // The window libraries fill their start-up rows and menu commands; lv_main links none of them.
    RegisterAlertWindow();
    RegisterFlagTimesWindow();
    RegisterPostPitWindow();
    RegisterTimeCards();
    return RunLapvane(argc, argv);
}
