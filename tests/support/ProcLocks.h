#pragma once
// The kernel's table of file locks (/proc/locks) as a test reads it: whether a
// process holds a POSIX lock on a file. SQLite keeps a shared lock on its
// "-shm" file as long as a connection has the database open; a process that
// opens and closes the file by a descriptor of its own loses every lock on it.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace lvtest {

// True when process `pid` (this one by default) holds a POSIX lock on `fileName`.
inline bool HoldsPosixLock(const QString& fileName, pid_t pid = ::getpid())
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: POSIX  ADVISORY  READ 4242 08:01:1312 128 128": pid, then device:inode.
    const QString pidText = QString::number(pid);
    const QString inodeEnd = QLatin1Char(':') + QString::number(qulonglong(st.st_ino));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() >= 6 && f.at(1) == QLatin1String("POSIX") && f.at(4) == pidText && f.at(5).endsWith(inodeEnd))
            return true;
    }
    return false;
}

} // namespace lvtest
