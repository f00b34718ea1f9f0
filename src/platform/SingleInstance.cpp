/*
 * Settles which process of a title runs: a lock file decides ownership, and a local socket beside
 * it carries the request to come to the front. The owner starts listening once the lock attempt
 * has let it run. At its end the socket goes first and the lock later, and a newcomer that finds
 * the lock held but no socket answering knows it has to wait. CopyClaim uses the same lock naming
 * without a socket.
 */
#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>

namespace lv {

namespace {

const QByteArray kRaise = "raise\n";

// The copy of this process that holds the lock.
SingleInstance* g_current = nullptr;

// Different titles can give the same text once characters are replaced and the rest is cut at 40,
// so eight hex digits of the full title's SHA-1 tell them apart. "My App" gives "My_App-" and the
// digits; the longest result is 40 + 1 + 8 = 49 characters.
QString safeName(const QString& title)
{
    QString name;
    for (const QChar c : title)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : QChar(u'_');
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return name.left(40) + u'-' + QString::fromLatin1(hash);
}

// The lock's path without its extension: the folder given, else the user's runtime folder.
QString lockBase(const QString& title, const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/lapvane-") + QString::number(getuid());
    QDir().mkpath(dir);
    return dir + u'/' + safeName(title);
}

} // namespace

SingleInstance::SingleInstance(const QString& title, const QString& folder, QObject* parent)
    : QObject(parent)
{
    const QString base = lockBase(title, folder);
    m_lockPath = base + QStringLiteral(".lock");
    m_serverName = base + QStringLiteral(".sock");
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Zero turns off expiry by age, which would otherwise let another copy take a lock that is
    // held for the whole run. QLockFile still detects a lock whose process has died.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (g_current == this)
        g_current = nullptr;
}

SingleInstance* SingleInstance::current()
{
    return g_current;
}

void SingleInstance::beginClosing()
{
    // Closing the server removes its socket, which is what tells a new copy to wait.
    if (m_server)
        m_server->close();
}

void SingleInstance::release()
{
    // The socket has to go before the lock: a new owner listens on the same path, and closing late
    // could remove its socket.
    beginClosing();
    if (m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::tryBecomeOnlyCopy(bool waitForOldCopy, int attempts, int waitMs)
{
    if (m_lock->isLocked())
        return true;
    bool locked = m_lock->tryLock(0);
    // LockFailedError means that another holder has the lock; other errors skip the wait and end
    // in listen(). The default 30 tries of 1000 ms wait about 30 seconds.
    if (!locked && m_lock->error() == QLockFile::LockFailedError && waitForOldCopy) {
        for (int i = 0; i < attempts && !locked; ++i)
            locked = m_lock->tryLock(waitMs);
    }
    if (!locked && m_lock->error() == QLockFile::LockFailedError)
        return false;
    // Also when no lock could be made at all (an unwritable folder): this copy runs.
    listen();
    return true;
}

bool SingleInstance::becomeOnlyCopyAfterClose(const std::function<void()>& waiting, int timeoutMs, int stepMs)
{
    QElapsedTimer waited;
    waited.start();
    // The time limit is checked after both the request and the lock try, so even a timeoutMs of 0
    // gets one full round, and a round can run past the limit. With a stepMs of 250 the request
    // may take min(1000, 2000) = 1000 ms for each of its waits.
    while (true) {
        if (notifyRunningCopy(std::min(stepMs * 4, 2000)))
            return false;
        if (waiting)
            waiting();
        if (m_lock->tryLock(stepMs) || m_lock->error() != QLockFile::LockFailedError) {
            listen();
            return true;
        }
        if (waited.elapsed() >= timeoutMs)
            return false;
    }
}

void SingleInstance::listen()
{
    // Set before the socket is tried, so current() finds this copy even when listening fails.
    g_current = this;
    if (m_server)
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to a copy that died.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only a short request line is ever expected.
                const QByteArray line = socket->read(64);
                // The trimmed word is compared, so "raise" matches with or without its line end.
                if (line.startsWith(kRaise.trimmed()))
                    Q_EMIT raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

// True means that the request was written, not that a window came up: there is no reply to wait
// for.
bool SingleInstance::notifyRunningCopy(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kRaise);
    const bool ok = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return ok;
}

CopyClaim::CopyClaim(const QString& name, const QString& folder)
    : m_lock(std::make_unique<QLockFile>(lockBase(name, folder) + QStringLiteral(".lock")))
{
    m_lock->setStaleLockTime(0);
}

// Destroying the QLockFile unlocks it if it is still held.
CopyClaim::~CopyClaim() = default;

bool CopyClaim::tryClaim()
{
    // isLocked() comes first because QLockFile refuses to lock again what it already holds, which
    // would make a repeated claim fail.
    return m_lock->isLocked() || m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError;
}

void CopyClaim::release()
{
    if (m_lock->isLocked())
        m_lock->unlock();
}

} // namespace lv
