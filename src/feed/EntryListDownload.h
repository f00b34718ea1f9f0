#pragma once
// Entry lists: "Get Entry List" downloads the series' lists from the entry-list
// web server and installs them where ImportEntryList reads them; "Save Entry
// List" writes the live field out as text and INI lists, whole and per class.
// Everything runs synchronously on the calling thread.

#include "platform/Download.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct TCompetitorInfo;

using TAnnounceFn = std::function<void(const QString&)>;
// Checks a received file (still under its temporary name) before it takes
// the place of an earlier one; `name` is the name it is to have.
using TDownloadCheckFn = std::function<bool(const QString& file, const QString& name)>;

// The folder on the server that holds the lists.
inline constexpr const char* EntryListServerPath = "/Logfiles/Corvanta/";

// Key "Server" of section "EntryList" in the program's settings: scheme and
// host of the entry-list web server ("https://lists.example.org"). Empty when
// none is set; there is no built-in server.
QString EntryListServer();

// True for an https:// server (plain http:// only on this computer's loopback
// address), given as scheme, host and optional port without login or query.
bool IsEntryListServerAllowed(const QString& server);

// Downloads `url` into `folder` (the user's Downloads folder when empty) as
// `fileName` (the URL's last part when empty), through a ".tmp" file that only
// replaces the earlier file (kept as ".bak") when the transfer succeeded and
// `check` accepts it. Gives the file's path, or empty when nothing usable came.
QString DownloadFile(const QString& url, const TAnnounceFn& announce, const QString& folder = {},
                     const QString& fileName = {}, const TDownloadCheckFn& check = {},
                     const lv::HttpOptions& options = {});

// True when the file reads as an entry list of the kind `name` has: an INI
// file (".ini") of sections and name=value lines with at least one section, or
// a text list whose lines all carry the separator of its first line. Empty
// files, files with NUL bytes and oversized files are not lists. `name`
// defaults to the file's own name.
bool IsWellFormedEntryList(const QString& file, const QString& name = {});

struct TEntryListFile {
    QString Url;
    QString FileName; // the name it is installed under
};

// "EntryList.txt", "EntryList.ini", then per class of ClassLeaders its name
// + ".txt" and + ".ini", each under EntryListServerPath on `server`. Class
// names go into the URL percent-encoded; the installed name is the one
// ImportEntryList looks for.
QList<TEntryListFile> EntryListFiles(const QString& server);

struct TGetEntryListResult {
    QStringList Installed; // full paths, in download order
    int Failed = 0;
};

// Downloads every list (through `downloadFolder`), moves each good one into
// `targetFolder` (ProgramFolder when empty), then imports the entry data into
// every live competitor.
TGetEntryListResult GetEntryList(const QString& server, const TAnnounceFn& announce,
                                 const QString& downloadFolder = {}, const QString& targetFolder = {},
                                 const lv::HttpOptions& options = {});

// Field 3 of a text list line.
QString EntryListDriverText(const TCompetitorInfo& competitor);

// Writes `fileName` (text list of all competitors), its ".ini" twin and the
// per-class text and INI lists beside it; `now` stamps the footer and the
// backup names. False when `fileName` cannot be written.
bool SaveEntryList(const QString& fileName, const QDateTime& now = QDateTime::currentDateTime());
