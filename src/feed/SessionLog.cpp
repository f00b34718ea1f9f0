/*
 * Appends session text to a log file and builds the file names and marker lines that go with it.
 * Raw bytes, text lines and markers all end up in WriteRaw, and one lock guards both the file and
 * the session code, so several threads can share a log. Open has to succeed before anything is
 * kept, as writes to a closed log are dropped. TakeTailFrom works the other way, cutting the end
 * of the log off and handing it back.
 */
#include "feed/SessionLog.h"

#include "feed/FeedModel.h"
#include "feed/FeedText.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QMutexLocker>

#include <algorithm>

TSessionLog::~TSessionLog()
{
    Close();
}

bool TSessionLog::Open(const QString& path, bool* created)
{
    QMutexLocker lock(&m_lock);
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    // Asked before opening, because opening creates a missing file. The caller's flag is set even
    // when the open then fails.
    const bool exists = m_file.exists();
    if (created)
        *created = !exists;
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void TSessionLog::Close()
{
    QMutexLocker lock(&m_lock);
    if (m_file.isOpen())
        m_file.close();
}

bool TSessionLog::IsOpen() const
{
    QMutexLocker lock(&m_lock);
    return m_file.isOpen();
}

QString TSessionLog::FileName() const
{
    QMutexLocker lock(&m_lock);
    return m_file.fileName();
}

void TSessionLog::WriteRaw(QByteArrayView bytes)
{
    QMutexLocker lock(&m_lock);
    if (!m_file.isOpen())
        return;
    // A failed write is ignored: the line is still decoded and relayed.
    m_file.write(bytes.data(), bytes.size());
    // Pushes the bytes out of QFile's buffer, so another handle on the file sees them at once.
    m_file.flush();
}

// Finds the last line ending in the record plus CR LF that still has at least `after` bytes behind
// it, looking only at the final `within` bytes. That line and all that follows are removed from
// the log and returned; empty means no match or a failed step.
QByteArray TSessionLog::TakeTailFrom(QByteArrayView record, qint64 after, qint64 within)
{
    QMutexLocker lock(&m_lock);
    if (!m_file.isOpen() || record.isEmpty())
        return {};
    m_file.flush();
    const qint64 size = m_file.size();
    const qint64 start = std::max<qint64>(0, size - std::max<qint64>(within, 0));
    QFile reader(m_file.fileName());
    if (!reader.open(QIODevice::ReadOnly) || !reader.seek(start))
        return {};
    const QByteArray window = reader.read(size - start);
    reader.close();
    if (window.size() != size - start)
        return {};
    QByteArray needle = record.toByteArray();
    needle.append("\r\n");
    // Last offset where a match may begin: with a 100-byte window, `after` 20 and an 8-byte
    // record, 100 - 20 - 10 = 70, so a match there ends at 80 and leaves 20 bytes.
    const qsizetype latest = window.size() - qsizetype(std::max<qint64>(after, 0)) - needle.size();
    if (latest < 0)
        return {};
    const qsizetype at = window.lastIndexOf(needle, latest);
    if (at < 0)
        return {};
    // The whole line goes: text before the record on its line is part of it.
    const qsizetype lineStart = at > 0 ? window.lastIndexOf('\n', at - 1) + 1 : 0;
    // Only within the window: a line begun before it is not this record's.
    if (lineStart == 0 && start > 0 && at > 0)
        return {};
    QByteArray tail = window.mid(lineStart);
    // The window offset becomes a file offset by adding start. The tail is returned only once the
    // cut worked, so its lines are not both logged and handed back.
    if (!m_file.resize(start + lineStart))
        return {};
    return tail;
}

void TSessionLog::WriteLine(const QString& text)
{
    QByteArray bytes = FeedFromQString(text);
    // Joined to the text before the single WriteRaw call, so no other thread's bytes land between
    // a line and its ending.
    bytes.append("\r\n");
    WriteRaw(bytes);
}

void TSessionLog::SetSessionCode(const QString& code)
{
    QMutexLocker lock(&m_lock);
    m_sessionCode = code;
}

void TSessionLog::WriteMarker(const QString& text, const QString& address, const QString& port)
{
    QString code;
    {
        // Held only for the copy, since WriteLine leads to WriteRaw, which takes the same lock.
        QMutexLocker lock(&m_lock);
        code = m_sessionCode;
    }
    WriteLine(MarkerLine(code, text, address, port));
}

QString TSessionLog::MarkerLine(const QString& sessionCode, const QString& text, const QString& address,
                                const QString& port)
{
    return QStringLiteral("$V\u00A6N\u00A61\u00A6") + sessionCode + QStringLiteral("\u00A60\u00A60\u00A6") + text
        + QStringLiteral(" (") + address + QLatin1Char(':') + port + QStringLiteral(") : ")
        + TFeedLogIdentity::Title() + QLatin1Char(' ') + TFeedLogIdentity::Version() + QLatin1Char(' ')
        + TFeedLogIdentity::Stamp();
}

QString TFeedLogIdentity::Title()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Lapvane") : name;
}

QString TFeedLogIdentity::Version()
{
    return QCoreApplication::applicationVersion();
}

QString TFeedLogIdentity::Stamp()
{
    return Stamp(QDateTime::currentDateTime());
}

QString TFeedLogIdentity::Stamp(const QDateTime& at)
{
    // The date follows the default locale, while the time is always 24-hour.
    const QLocale locale;
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') + at.time().toString(QStringLiteral("HH:mm:ss"));
}

QString TFeedLogIdentity::IsoStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {
constexpr qsizetype kMaxFeedNamePart = 180;
}

QString SessionLogFileName(bool atClose)
{
    return SessionLogFileName(LiveSessionInfo, atClose);
}

QString SessionLogFileName(const TSessionInfo& s, bool atClose)
{
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (s.EventName.isEmpty())
        return IntersessionLogFileName();
    // At close the code "new" counts as no code, so the series takes its place in the name.
    const bool noCode = s.SessionCode.isEmpty() || (atClose && s.SessionCode == QLatin1String("new"));
    QString name;
    if (!noCode) {
        name = s.EventName + QLatin1Char('(') + s.TrackName + QStringLiteral(")-") + s.RunName + QStringLiteral("_(")
            + s.SessionCode + QStringLiteral(")_");
    } else {
        name = s.EventName + QLatin1Char('(') + s.TrackName + QStringLiteral(")-") + s.RunName + QLatin1Char('_')
            + s.Series + QLatin1Char('_');
    }
    // The names come from the feed: a file name the file system refuses would
    // leave the session without a log, so the feed's part is cut to fit.
    if (name.size() > kMaxFeedNamePart)
        name.truncate(kMaxFeedNamePart);
    return CleanFileName(name + date + QStringLiteral(".log"));
}

QString IntersessionLogFileName()
{
    return CleanFileName(TFeedLogIdentity::Title() + QLatin1Char('_')
                             + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
}
