// The map's "Print" page.

#include "trackmap/CarTracker.h"

void TfrmCarTracker::PrintMapPage()
{
    // The page itself is drawn by the printing code that replaces this file.
}
