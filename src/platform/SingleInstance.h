#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace lv {

// Keeps one copy of the program per user and title. The first copy holds a lock
// file for its whole life and listens on a local socket; a later copy finds the
// lock taken, asks the first copy to raise its window and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // `folder` holds the lock and socket (the user's runtime folder when empty).
    explicit SingleInstance(const QString& title, const QString& folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only copy: the lock is ours and the socket listens.
    // With `waitForOldCopy` (a restart after an update) a held lock is tried
    // again `attempts` times, `waitMs` apart, before giving up. A lock that
    // cannot be made at all counts as the only copy.
    bool tryBecomeOnlyCopy(bool waitForOldCopy, int attempts = 30, int waitMs = 1000);

    // Asks the running copy to bring its window to the front.
    bool notifyRunningCopy(int timeoutMs = 2000);

    // After tryBecomeOnlyCopy failed: a running copy that answers is asked to
    // come to the front and this returns false. One that no longer answers is
    // finishing its close (its windows are gone, its files not yet written):
    // this copy waits for its lock, calling `waiting` at each try (to tell the
    // user), and returns true once the lock is ours, false after `timeoutMs`.
    bool becomeOnlyCopyAfterClose(const std::function<void()>& waiting, int timeoutMs = 300000, int stepMs = 250);

    // The copy that holds the lock in this process, if any.
    static SingleInstance* current();
    // The close has let the user go: a new copy no longer asks this one to
    // come to the front but waits for its lock.
    void beginClosing();
    // The close has put its files on disk: a waiting copy may start.
    void release();

    QString lockPath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // Another copy started and asked this one to come to the front.
    void raiseRequested();

private:
    void listen();

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

// A lock of the same kind on a name of the caller's (a file a copy starts
// on): held by one running copy at a time, also among copies allowed to run
// beside each other, until released or the copy ends (a copy that died
// leaves no hold).
class CopyClaim
{
public:
    // `folder` holds the lock (the user's runtime folder when empty).
    explicit CopyClaim(const QString& name, const QString& folder = {});
    ~CopyClaim();

    // False when another running copy holds the name. A lock that cannot be
    // made at all counts as ours, as for the single-instance lock.
    bool tryClaim();
    void release();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace lv
