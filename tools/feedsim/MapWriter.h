#pragma once

// Map files of the generated track, for tests and the demo: the outline as
// one point per metre of lap from the control line ("map.csv"), the pit lane
// from pit in to pit out ("map_Pit.csv", one point per metre inside the
// outline) and a track INI naming the control lines ("map.ini").

#include "feedsim/RaceGenerator.h"

#include <QString>

namespace lv::feedsim {

// Writes the three files into `folder` (made when missing); false with `error` set on failure.
bool writeTrackMap(const TrackLayout &track, const QString &folder, QString *error = nullptr);

} // namespace lv::feedsim
