// Lapvane: live timing for a racing team.

#include "main/Program.h"

int main(int argc, char** argv)
{
    return RunLapvane(argc, argv);
}
