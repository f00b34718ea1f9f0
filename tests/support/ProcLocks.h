#pragma once
// The kernel's table of file locks (/proc/locks) as a test reads it: whether a
// process holds a POSIX lock on a file. SQLite keeps a shared lock on its
// "-shm" file as long as a connection has the database open; a process that
// opens and closes the file by a descriptor of its own loses every lock on it.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace lvtest {

// One read of the whole table: the kernel lists it under its lock within one
// read call, while reads in pieces may skip a line when locks come and go
// between them (other connections take and drop their read locks all the time).
inline QByteArray ProcLocksSnapshot()
{
    QByteArray all;
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return all;
    all.resize(8 << 20);
    qsizetype got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, all.data() + got, size_t(all.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
        if (got == all.size())
            all.resize(all.size() * 2);
    }
    ::close(fd);
    all.truncate(got);
    return all;
}

// True when process `pid` (this one by default) holds a POSIX lock on `fileName`.
// A lock missed by a snapshot is looked for again twice before it counts as gone.
inline bool HoldsPosixLock(const QString& fileName, pid_t pid = ::getpid())
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    // "1: POSIX  ADVISORY  READ 4242 08:01:1312 128 128": pid, then device:inode.
    const QString pidText = QString::number(pid);
    const QString inodeEnd = QLatin1Char(':') + QString::number(qulonglong(st.st_ino));
    for (int look = 0; look < 3; ++look) {
        for (const QByteArray& line : ProcLocksSnapshot().split('\n')) {
            const QStringList f = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() >= 6 && f.at(1) == QLatin1String("POSIX") && f.at(4) == pidText && f.at(5).endsWith(inodeEnd))
                return true;
        }
    }
    return false;
}

} // namespace lvtest
