#include "feed/SessionLog.h"

#include "feed/FeedModel.h"
#include "feed/FeedText.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutexLocker>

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
    m_file.flush();
}

void TSessionLog::WriteLine(const QString& text)
{
    QByteArray bytes = FeedFromQString(text);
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
    const TSessionInfo& s = LiveSessionInfo;
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (s.EventName.isEmpty())
        return IntersessionLogFileName();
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
