#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) turned into a Qt signal on
// the thread that made the watcher: the handler only writes the signal's
// number into a pipe, and a socket notifier reads it back in the event loop,
// where closing the program may do anything.

#include <QObject>

class QSocketNotifier;

namespace lv {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; only one watcher may exist at a time.
    explicit SignalWatcher(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~SignalWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace lv
