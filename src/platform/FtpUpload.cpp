/*
 * Logs in to an FTP server and uploads files one after another over a single libcurl handle.
 * connect() sets the login, the timeouts and the error buffer on a new handle and performs a
 * request without a transfer; put() then reuses that handle, so those settings and the open
 * connection carry over. Both build their address through ftpUrl(), which yields an empty string
 * for a host or path it refuses. quit() closes the handle and also runs at the start of connect()
 * and in the destructor; put() fails until a connect() has succeeded.
 */
#include "platform/FtpUpload.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace lv {

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A CR or LF would end the FTP command that carries the text and start another.
bool hasControlChar(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool isPort(QStringView text)
{
    // With five digits at most, the sum below cannot pass 99999, so it never overflows; the last
    // check then drops 0 and values above 65535.
    if (text.isEmpty() || text.size() > 5)
        return false;
    int port = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        port = port * 10 + (c.unicode() - u'0');
    }
    return port >= 1 && port <= 65535;
}

// Only a host name or address with an optional port: nothing that could carry
// a login, a path or a second URL into the one we build.
bool isPlainHost(const QString& host)
{
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        // Covers a missing bracket (-1) as well as an empty pair "[]" (1).
        if (close < 2)
            return false;
        for (const QChar c : QStringView(host).mid(1, close - 1)) {
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
        }
        const QStringView rest = QStringView(host).mid(close + 1);
        return rest.isEmpty() || (rest.startsWith(u':') && isPort(rest.mid(1)));
    }
    QStringView name(host);
    const qsizetype colon = host.indexOf(u':');
    if (colon >= 0) {
        // The split is at the first colon: "host:21" passes, while a bare v6 address such as
        // "fe80::1" leaves ":1" as its port and is refused, so it needs brackets.
        if (!isPort(name.mid(colon + 1)))
            return false;
        name = name.left(colon);
    }
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QChar c : name) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c.isDigit() || c == u'.' || c == u'-'
              || c == u'_'))
            return false;
    }
    return true;
}

struct Upload
{
    QFile* file = nullptr;
    bool readFailed = false;
};

// libcurl calls this for the next piece of the file. A return of 0 at the end of the file ends the
// upload; a read error (-1) must not be cast to a size, so it aborts the transfer and leaves a
// flag for put().
size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* u = static_cast<Upload*>(user);
    const qint64 n = u->file->read(buffer, static_cast<qint64>(size * count));
    if (n < 0) {
        u->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

} // namespace

QString ftpUrl(const QString& host, const QString& remoteFile)
{
    if (!isPlainHost(host) || hasControlChar(remoteFile))
        return {};
    QString url = QStringLiteral("ftp://") + host + u'/';
    QStringList parts = remoteFile.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return url;
    // A leading encoded slash makes libcurl change to the folder from the
    // server's root instead of from the login folder.
    url += QStringLiteral("%2F");
    const QString file = parts.takeLast();
    for (const QString& part : parts)
        url += QString::fromLatin1(QUrl::toPercentEncoding(part)) + u'/';
    if (parts.isEmpty())
        url += u'/';
    return url + QString::fromLatin1(QUrl::toPercentEncoding(file));
}

FtpClient::FtpClient()
{
    globalInit();
}

FtpClient::~FtpClient()
{
    quit();
}

void FtpClient::setTimeouts(int connectSeconds, int stallSeconds)
{
    // connect() hands these values to libcurl, so a change takes effect at the next connect(), not
    // on an open session.
    m_connectSeconds = connectSeconds;
    m_stallSeconds = stallSeconds;
}

bool FtpClient::connect(const FtpAccount& account, QString* error)
{
    quit();
    const QString url = ftpUrl(account.host, {});
    if (url.isEmpty())
        return fail(error, QStringLiteral("Not a server name: %1").arg(account.host));
    if (hasControlChar(account.user) || hasControlChar(account.password))
        return fail(error, QStringLiteral("The user name or password holds a control character"));

    CURL* curl = curl_easy_init();
    if (!curl)
        return fail(error, QStringLiteral("Cannot start an FTP session"));
    m_errorBuffer[0] = 0;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = account.user.toUtf8();
    QByteArray password = account.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    // libcurl keeps its own copy of string options, so this one can be wiped before the request
    // runs.
    password.fill('\0');
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_stallSeconds));
    // The handle keeps this pointer, so the buffer has to outlive it; put() reads its error texts
    // from the same buffer.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    if (!account.passive)
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
    // Log in without a transfer; the connection stays open in the handle.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        const QString why = m_errorBuffer[0] ? QString::fromLocal8Bit(m_errorBuffer)
                                             : QString::fromLatin1(curl_easy_strerror(rc));
        curl_easy_cleanup(curl);
        return fail(error, why);
    }
    // Stored only after the login worked, so a non-null m_curl means a session that put() can use.
    m_curl = curl;
    m_host = account.host;
    return true;
}

bool FtpClient::put(const QString& localFile, const QString& remoteFile, QString* error)
{
    auto* curl = static_cast<CURL*>(m_curl);
    if (!curl)
        return fail(error, QStringLiteral("Not connected"));
    const QString url = ftpUrl(m_host, remoteFile);
    if (url.isEmpty() || remoteFile.split(u'/', Qt::SkipEmptyParts).isEmpty())
        return fail(error, QStringLiteral("Not a remote file name: %1").arg(remoteFile));
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1").arg(localFile));
    const qint64 size = file.size();
    Upload upload;
    upload.file = &file;
    m_errorBuffer[0] = 0;
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    // connect() left the handle set to transfer no body; without this the upload would not take
    // place.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &onRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const CURLcode rc = curl_easy_perform(curl);
    curl_off_t sent = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    // `upload` and `file` are locals of this call, so the handle must not go on pointing at them.
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    // Tested before rc: a failed read makes rc an error too, and the message should name the local
    // file rather than the aborted transfer.
    if (upload.readFailed)
        return fail(error, QStringLiteral("Cannot read %1").arg(localFile));
    if (rc != CURLE_OK)
        return fail(error, m_errorBuffer[0] ? QString::fromLocal8Bit(m_errorBuffer)
                                            : QString::fromLatin1(curl_easy_strerror(rc)));
    if (static_cast<qint64>(sent) != size)
        return fail(error, QStringLiteral("Only %1 of %2 bytes were sent").arg(sent).arg(size));
    return true;
}

void FtpClient::quit()
{
    if (m_curl) {
        // Closing the handle sends QUIT on the open connection.
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
        m_curl = nullptr;
    }
    m_host.clear();
}

} // namespace lv
