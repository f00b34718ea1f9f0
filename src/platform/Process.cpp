/*
 * Looks for a program by name among the numbered folders of /proc, trying up to three sources per
 * process until one matches; a source that cannot be read yields an empty text, which matches()
 * turns down.
 */
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lv {

namespace {

bool matches(const QString& name, const QString& reported)
{
    if (reported.isEmpty())
        return false;
    if (reported.compare(name, Qt::CaseInsensitive) == 0)
        return true;
    // Without a slash lastIndexOf gives -1, so the whole text is taken from 0.
    const QString fileName = reported.mid(reported.lastIndexOf(u'/') + 1);
    return fileName.compare(name, Qt::CaseInsensitive) == 0;
}

QString readSmallFile(const QString& path, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.read(limit));
}

} // namespace

bool IsProcessRunning(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString base = QStringLiteral("/proc/") + pid;
        // The link to the executable is the best answer; other users' processes
        // hide it, so the command line's first word and the short name follow.
        if (matches(name, QFileInfo(base + QStringLiteral("/exe")).symLinkTarget()))
            return true;
        const QString cmdline = readSmallFile(base + QStringLiteral("/cmdline"), 4096);
        // The arguments in cmdline are separated by zero characters, so section 0 is the program
        // as it was called.
        if (matches(name, cmdline.section(QChar(0), 0, 0)))
            return true;
        // comm ends with a line break, which would spoil the comparison.
        if (matches(name, readSmallFile(base + QStringLiteral("/comm"), 64).trimmed()))
            return true;
    }
    return false;
}

} // namespace lv
