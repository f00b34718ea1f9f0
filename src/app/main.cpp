// Lapvane: live timing for a racing team.

#include "app/ProgramWindows.h"
#include "main/Program.h"

int main(int argc, char** argv)
{
    RegisterProgramWindows();
    return RunLapvane(argc, argv);
}
