/*
 * Writes text lines to a file and to a bounded in-memory queue, both held behind one pointer
 * together with the mutex taken for writing. A line enters the queue before the file is looked at,
 * so it is kept even when the write fails. An object that has been moved from has no state behind
 * the pointer; its calls then do nothing until open makes a new one.
 */
#include "model/TextLog.h"

#include <QFile>

#include <deque>
#include <mutex>

struct TTextLog::Impl {
    std::mutex mutex;
    QFile file;
    std::deque<QString> recent;

    void keep(const QString& line)
    {
        recent.push_back(line);
        // The oldest lines leave first: with 500 kept, the 501st pushes out the first.
        while (recent.size() > static_cast<size_t>(MaxKeptLines))
            recent.pop_front();
    }
};

TTextLog::TTextLog() : d(std::make_unique<Impl>()) {}
TTextLog::~TTextLog() = default;
TTextLog::TTextLog(TTextLog&&) noexcept = default;
TTextLog& TTextLog::operator=(TTextLog&&) noexcept = default;

bool TTextLog::open(const QString& fileName, bool append)
{
    if (!d)
        d = std::make_unique<Impl>();
    std::lock_guard lock(d->mutex);
    if (d->file.isOpen())
        d->file.close();
    d->file.setFileName(fileName);
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text;
    mode |= append ? QIODevice::Append : QIODevice::Truncate;
    return d->file.open(mode);
}

void TTextLog::close()
{
    if (!d)
        return;
    std::lock_guard lock(d->mutex);
    if (d->file.isOpen())
        d->file.close();
}

bool TTextLog::isOpen() const
{
    return d && d->file.isOpen();
}

QString TTextLog::fileName() const
{
    return d ? d->file.fileName() : QString();
}

bool TTextLog::writeLine(const QString& line) noexcept
{
    try {
        if (!d)
            return false;
        std::lock_guard lock(d->mutex);
        d->keep(line);
        if (!d->file.isOpen())
            return false;
        QByteArray bytes = line.toUtf8();
        bytes.append('\n');
        const bool ok = d->file.write(bytes) == bytes.size();
        d->file.flush();
        return ok;
    } catch (...) {
        // A failed allocation or lock ends here as well, since an exception leaving a noexcept
        // method would end the program.
        return false;
    }
}

void TTextLog::flush() noexcept
{
    try {
        if (!d)
            return;
        std::lock_guard lock(d->mutex);
        if (d->file.isOpen())
            d->file.flush();
    } catch (...) {
    }
}

QStringList TTextLog::recentLines() const
{
    QStringList lines;
    if (!d)
        return lines;
    std::lock_guard lock(d->mutex);
    for (const QString& line : d->recent)
        lines.append(line);
    return lines;
}

void TTextLog::clearRecent()
{
    if (!d)
        return;
    std::lock_guard lock(d->mutex);
    d->recent.clear();
}
