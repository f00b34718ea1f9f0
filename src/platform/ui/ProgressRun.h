#pragma once
// Long work run off the interface thread behind a progress dialog: the
// windows keep painting and answering while it runs.

#include "platform/BackgroundJob.h"

#include <QString>

class QWidget;

namespace lv {

// Runs `work` on a thread of its own and shows its progress in a dialog
// (Qt's QProgressDialog, modal to `parent`'s window) until it ends; with
// `cancellable` the dialog's Cancel asks it to stop. Returns what the work
// answered: false when it was stopped.
bool RunWithProgress(QWidget* parent, const QString& label, bool cancellable, BackgroundJob::Work work);

} // namespace lv
