/*
 * Starts a job, shows a modal dialog and spins a local event loop until the job has ended. A timer
 * in that loop asks the job for its state, so the dialog is touched from the interface thread
 * alone. Cancelling does not end the loop: it asks the job to stop, and the timer ends the loop
 * once the job is finished.
 */
#include "platform/ui/ProgressRun.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace lv {

namespace {
constexpr int kSteps = 1000;
constexpr int kPollMs = 25;
} // namespace

bool RunWithProgress(QWidget* parent, const QString& label, bool cancellable, BackgroundJob::Work work)
{
    BackgroundJob job(std::move(work));
    QProgressDialog dialog(label, cancellable ? QStringLiteral("Cancel") : QString(), 0, kSteps, parent);
    dialog.setObjectName(QStringLiteral("dlgProgress"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // No delay: the dialog appears even for short work.
    dialog.setMinimumDuration(0);
    if (!cancellable)
        dialog.setCancelButton(nullptr);
    QEventLoop loop;
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&job, &dialog] {
        job.stop();
        dialog.setLabelText(QStringLiteral("Cancelling..."));
    });
    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (job.finished()) {
            loop.quit();
            return;
        }
        // Scaled to 999, not 1000, so the bar does not reach its maximum while the job still runs:
        // 0.5 gives 499.5, rounded to 500, and 1.0 gives 999.
        dialog.setValue(int(std::lround(std::clamp(job.progress(), 0.0, 1.0) * (kSteps - 1))));
    });
    dialog.setValue(0);
    dialog.show();
    poll.start();
    if (!job.finished())
        loop.exec();
    // The loop also ends when the program quits: the work is stopped then.
    if (!job.finished())
        job.stop();
    // The work has to be over before its result is read and the local job goes away.
    job.wait();
    dialog.hide();
    return job.result();
}

} // namespace lv
