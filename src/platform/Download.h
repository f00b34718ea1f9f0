#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QIODevice;

namespace lv {

// How requests for updates and downloads are made.
struct HttpOptions
{
    int timeoutSeconds = 30;
    int maxRedirects = 5;
    bool ipv4Only = true;
    bool http10 = true;
    QString userAgent = QStringLiteral("Mozilla/4.0");
    QString accept = QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
};

struct HttpProgress
{
    qint64 received = 0;       // bytes of the body so far
    qint64 contentLength = -1; // from the answer's header, -1 when it gave none
};

struct HttpResult
{
    bool ok = false;
    long status = 0;   // HTTP status of the last answer, 0 when none came
    qint64 bytes = 0;  // body bytes written to the sink
    QString error;     // why it failed, empty on success
};

// Called on the thread that runs the request after each piece of the body;
// returning false cancels the transfer.
using HttpProgressFn = std::function<bool(const HttpProgress&)>;

// GET `url` (http or https only, redirects kept to those) and write the body to
// `sink`. An error status, a time-out or a failed write ends it with ok false.
// Blocks the calling thread; run it on a worker thread to keep a window live.
HttpResult httpGet(const QString& url, QIODevice& sink, const HttpOptions& options = {},
                   const HttpProgressFn& progress = {});

// Moves `from` into place as `finalPath`, keeping an older `finalPath` as its
// ".bak" twin; `messages` receives the texts to show when a step fails.
bool moveDownloadIntoPlace(const QString& from, const QString& finalPath, QStringList& messages,
                           const QString& bakDeleteMessagePrefix);

struct DownloadResult
{
    bool ok = false;          // the download reached its final name
    bool extracted = false;   // the archive was unpacked into the extract folder
    QString file;             // the final path of the download
    QString httpError;        // the request's own failure, empty when it succeeded
    QStringList messages;     // texts for the user, in the order they arose
};

// Downloads `url` into `downloadFolder` (the user's Downloads folder when
// empty), through "<name>.tmp" and keeping a previous file as "<name>.bak".
// With an extract folder, the archive is then unpacked there — only after a
// download that succeeded.
DownloadResult DownloadUpdateFile(const QString& url, const QString& extractFolder,
                                  const QString& downloadFolder = {}, const HttpOptions& options = {});

// The user's Downloads folder, ending with "/".
QString downloadsFolder();

// "name.ext" with its extension replaced ("name" gets one added).
QString changeFileExt(const QString& path, const QString& newExtWithDot);

} // namespace lv
