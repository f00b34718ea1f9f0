// Lapvane: live timing for a racing team.

#include "main/Program.h"
#include "trackmap/CarTracker.h"

int main(int argc, char** argv)
{
    InstallTrackMap();
    return RunLapvane(argc, argv);
}
