#pragma once

#include <QString>

namespace lv {

// True when a running process has `name` as its executable, compared without
// regard to case with the full path and with its file-name part.
bool IsProcessRunning(const QString& name);

} // namespace lv
