/*
 * Fetches a file over HTTP with libcurl, stores it under a download folder and can unpack it
 * afterwards. DownloadUpdateFile drives the sequence: it streams the response through httpGet into
 * a .tmp file, closes that, has moveDownloadIntoPlace swap it in for the previous copy, which is
 * kept as .bak, and then extracts if a folder was given. Inside httpGet, a Transfer on the stack
 * links curl's write callback to the sink, the progress function and the final error text.
 */
#include "platform/Download.h"

#include "platform/Url.h"
#include "platform/Zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>

#include <curl/curl.h>

#include <mutex>

namespace lv {

namespace {

// Handed to onWrite through CURLOPT_WRITEDATA. It borrows its pointers from httpGet's arguments
// and locals, so it is valid only while that call runs.
struct Transfer
{
    QIODevice* sink = nullptr;
    const HttpProgressFn* progress = nullptr;
    CURL* curl = nullptr;
    HttpProgress state;
    // Both flags accompany the same return of 0 from onWrite, which curl reports as one write
    // error; they let httpGet tell the two causes apart.
    bool writeFailed = false;
    bool cancelled = false;
};

// Curl treats a return value other than the number of bytes offered as an error and ends the
// transfer, so returning 0 for a non-empty chunk is how this callback aborts.
size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    // A short write counts as failure too: if 16384 bytes arrive and the sink takes 16000, the
    // transfer stops and the chunk is not added to received.
    if (t->sink->write(data, n) != n) {
        t->writeFailed = true;
        return 0;
    }
    t->state.received += n;
    // Curl gives -1 when the server sent no length, so the value then stays negative and is asked
    // for again on the next chunk.
    if (t->state.contentLength < 0) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            t->state.contentLength = static_cast<qint64>(length);
    }
    // The progress function runs after the chunk is stored and counted, so a cancelled transfer
    // leaves that data in the sink. An empty function means no reporting.
    if (t->progress && *t->progress && !(*t->progress)(t->state)) {
        t->cancelled = true;
        return 0;
    }
    return static_cast<size_t>(n);
}

void globalInit()
{
    // Global setup must come before the first easy handle, and call_once keeps concurrent first
    // calls from running it twice.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResult httpGet(const QString& url, QIODevice& sink, const HttpOptions& options, const HttpProgressFn& progress)
{
    globalInit();
    HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("cannot start an HTTP request");
        return result;
    }
    Transfer t;
    t.sink = &sink;
    t.progress = &progress;
    t.curl = curl;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = options.userAgent.toUtf8();
    const QByteArray accept = "Accept: " + options.accept.toUtf8();
    curl_slist* headers = curl_slist_append(nullptr, accept.constData());

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A transfer that starts on https never follows a redirect down to plain http.
    const bool startsSecure = urlBytes.startsWith("https:") || urlBytes.startsWith("HTTPS:");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, startsSecure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    // Limits the whole transfer, not just the connection; curl takes 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.timeoutSeconds));
    // Keeps curl from using signals for timeouts, which matters when transfers run outside the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Makes a status of 400 or above fail the transfer, so an error page is not saved as the file;
    // a 404 still ends up in result.status.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (options.ipv4Only)
        curl_easy_setopt(curl, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    if (options.http10)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.bytes = t.state.received;
    if (rc == CURLE_OK) {
        result.ok = true;
    } else if (t.cancelled) {
        result.error = QStringLiteral("the transfer was cancelled");
    } else if (t.writeFailed) {
        result.error = QStringLiteral("the downloaded data could not be written");
    } else {
        // The buffer starts zeroed, so an empty first character means curl left no detail and the
        // generic text for the code is used.
        result.error = errorBuffer[0] ? QString::fromLocal8Bit(errorBuffer)
                                      : QString::fromLatin1(curl_easy_strerror(rc));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

// Replaces just the last suffix: "a.tar.gz" with ".tmp" loses 3 characters ("gz" and its dot) and
// becomes "a.tar.tmp". A name without a suffix simply gains the new one.
QString changeFileExt(const QString& path, const QString& newExtWithDot)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    QString base = path;
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + newExtWithDot;
}

QString downloadsFolder()
{
    QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (d.isEmpty())
        d = QDir::homePath();
    if (!d.endsWith(u'/'))
        d += u'/';
    return d;
}

bool moveDownloadIntoPlace(const QString& from, const QString& finalPath, QStringList& messages,
                           const QString& bakDeleteMessagePrefix)
{
    const QString bak = changeFileExt(finalPath, QStringLiteral(".bak"));
    if (QFileInfo::exists(finalPath)) {
        if (QFileInfo::exists(bak) && !QFile::remove(bak))
            messages << bakDeleteMessagePrefix + bak + QStringLiteral(".\r\nPlease rename or delete the file and try to download the update again.");
        // A failure here does not return early. QFile::rename refuses to overwrite, so with
        // finalPath still occupied the next rename fails as well and the caller gets both
        // messages.
        if (!QFile::rename(finalPath, bak))
            messages << QStringLiteral("Could not rename ") + finalPath
                    + QStringLiteral(".\r\nPlease rename or delete the file and try to download the update again.");
    }
    if (!QFile::rename(from, finalPath)) {
        messages << QStringLiteral("Could not rename ") + from + QStringLiteral(".\r\nPlease try to download the update again.");
        return false;
    }
    return true;
}

DownloadResult DownloadUpdateFile(const QString& url, const QString& extractFolder, const QString& downloadFolder,
                                  const HttpOptions& options)
{
    DownloadResult result;
    QString d = downloadFolder.isEmpty() ? downloadsFolder() : downloadFolder;
    if (!d.endsWith(u'/'))
        d += u'/';
    QDir().mkpath(d);
    const QString n = ExtractUrlFileName(url, QStringLiteral("/"));
    // The name is appended directly to d, so one containing a separator is refused to keep the
    // file in that folder itself.
    if (n.isEmpty() || !isSafeZipEntryName(n) || n.contains(u'/') || n.contains(u'\\')) {
        result.httpError = QStringLiteral("the URL names no file to download");
        return result;
    }
    const QString t = d + changeFileExt(n, QStringLiteral(".tmp"));
    // Set before the transfer, so a filled-in path does not mean the file arrived; ok tells that.
    result.file = d + n;

    if (QFileInfo::exists(t) && !QFile::remove(t))
        result.messages << QStringLiteral("Could not download file. Please restart the software and try again.");

    QFile tmp(t);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.httpError = QStringLiteral("cannot write %1").arg(t);
        return result;
    }
    const HttpResult http = httpGet(url, tmp, options);
    // Flushes buffered data and releases the handle before the rename, since Windows generally
    // refuses to rename an open file.
    tmp.close();
    if (!http.ok) {
        // A failed transfer never replaces the previous file nor reaches the unpacking.
        result.httpError = http.error;
        return result;
    }
    result.ok = moveDownloadIntoPlace(t, d + n, result.messages, QStringLiteral("Could not delete previous file "));
    // Extraction has its own flag: if unpacking fails, ok stays true because the file is in place,
    // while extracted is false and the reason joins messages.
    if (result.ok && !extractFolder.isEmpty()) {
        QString error;
        result.extracted = ExtractUpdateArchive(d + n, extractFolder, &error);
        if (!result.extracted)
            result.messages << error;
    }
    return result;
}

} // namespace lv
