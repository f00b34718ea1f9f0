/*
 * Moves entry lists both ways: from a configured server into the target folder, and from the live
 * competitors out to text and INI files. A download passes through a chain: the server is checked,
 * a list of files is built from the class names, and each file is fetched to a temporary name,
 * tested for its form and only then moved into place. After that the lists are imported into the
 * live competitors, even when nothing was fetched. Saving writes one pair of files for the whole
 * field and one pair for each class. Both directions read the global ClassLeaders, so the classes
 * must be filled in before either runs.
 */
#include "feed/EntryListDownload.h"

#include "model/EntryList.h"
#include "model/Globals.h"
#include "platform/Url.h"
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"
#include "util/SystemInfo.h"
#include "util/TextUtils.h"

#include <QDir>
#include <QHostAddress>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The same bound as the import: a larger file is not an entry list.
constexpr qint64 kMaxEntryListBytes = 16 * 1024 * 1024;

// An empty callback is allowed, so the callers report progress without testing it first.
void announce(const TAnnounceFn& fn, const QString& text)
{
    if (fn)
        fn(text);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// Puts `from` in the place of `to` in one step, so that `to` is never missing
// or half written; across file systems through a copy beside `to`.
bool replaceFile(const QString& from, const QString& to)
{
    // The error_code overload reports a failed rename in ec instead of throwing, which lets the
    // copy below take over.
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), ec);
    if (!ec)
        return true;
    QFile source(from);
    // QSaveFile collects the data beside the target and puts it in place only at commit(); every
    // return before that leaves the old `to` as it was.
    QSaveFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    char buffer[64 * 1024];
    for (qint64 n; (n = source.read(buffer, sizeof buffer)) > 0;) {
        if (target.write(buffer, n) != n)
            return false;
    }
    if (!target.commit())
        return false;
    // Closed first because Windows does not delete a file that is still open. The result of the
    // removal is not part of the answer: `to` is already complete.
    source.close();
    QFile::remove(from);
    return true;
}

// The stamp and ".bak" together take the place of the extension: "a.ini" with stamp S becomes
// "a_S.bak". The old extension is lost, so a .txt and an .ini of the same base name and stamp
// would claim one backup name.
QString backupName(const QString& path, const QString& stamp)
{
    return lv::changeFileExt(path, u'_' + stamp + QStringLiteral(".bak"));
}

// ClassNr is an index into ClassLeaders; a number outside it gives an empty name, which is written
// as an empty class field.
QString className(const TCompetitorInfo& c)
{
    if (c.ClassNr >= 0 && c.ClassNr < ClassLeaders.length())
        return ClassLeaders[c.ClassNr].ClassName;
    return {};
}

// Seven fixed fields, the last being the driver count, then four fields for each driver. A car
// with two drivers therefore has 7 + 2 * 4 = 15 fields and 14 bars.
QString textLine(const TCompetitorInfo& c)
{
    const QChar bar(u'|');
    QString line = c.CarNumber + bar + className(c) + bar + EntryListDriverText(c) + bar + c.TeamName + bar + c.Make
        + bar + c.Sponsor + bar + QString::number(c.Drivers.length());
    for (int32_t j = 0; j < c.Drivers.length(); ++j) {
        const TTeamDriver& d = c.Drivers[j];
        line += bar + d.DisplayName + bar + d.Hometown + bar + d.Nationality + bar + d.Grade;
    }
    return line;
}

// The car number is the section name, so the caller has to leave out cars without one.
void writeFixedKeys(lv::IniFile& ini, const TCompetitorInfo& c)
{
    const QString& s = c.CarNumber;
    ini.writeString(s, QStringLiteral("ClassName"), className(c));
    ini.writeString(s, QStringLiteral("Residence"), c.HomeTown.trimmed());
    ini.writeString(s, QStringLiteral("Driver"), (c.FirstName + u' ' + c.LastName).trimmed());
    ini.writeString(s, QStringLiteral("Team"), c.TeamName);
    ini.writeString(s, QStringLiteral("Make"), c.Make);
    ini.writeString(s, QStringLiteral("Sponsor"), c.Sponsor);
    ini.writeInteger(s, QStringLiteral("NumDrivers"), c.Drivers.length());
}

// j counts from 0: with NumDrivers=2 the keys begin with "Driver0_" and "Driver1_".
void writeDriverKeys(lv::IniFile& ini, const TCompetitorInfo& c, int32_t j)
{
    const TTeamDriver& d = c.Drivers[j];
    const QString prefix = QStringLiteral("Driver") + QString::number(j);
    ini.writeString(c.CarNumber, prefix + QStringLiteral("_DisplayName"), d.DisplayName);
    ini.writeString(c.CarNumber, prefix + QStringLiteral("_Hometown"), d.Hometown);
    ini.writeString(c.CarNumber, prefix + QStringLiteral("_Nationality"), d.Nationality);
    ini.writeString(c.CarNumber, prefix + QStringLiteral("_Grade"), d.Grade);
}

// The line end is written as bytes, so it is CR LF on every platform.
void writeLine(QFile& file, const QString& line)
{
    file.write(StringToAnsi(line));
    file.write("\r\n", 2);
}

// The name is appended to a folder path, so separators of either kind and the two dot names are
// refused: they would lead out of that folder.
bool isSafeFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\');
}

} // namespace

QString EntryListServer()
{
    if (SettingsBaseName.isEmpty())
        return {};
    const lv::IniFile ini(SettingsBaseName + QStringLiteral(".ini"));
    return ini.readString(QStringLiteral("EntryList"), QStringLiteral("Server")).trimmed();
}

// Only a scheme and a host, with an optional port, pass. A path other than "/" is refused because
// EntryListFiles appends its own.
bool IsEntryListServerAllowed(const QString& server)
{
    const QUrl url(server.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || (url.path() != QLatin1String("/") && !url.path().isEmpty()))
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // The address is null unless the host is written as a numeric address; no name is looked up.
    // Plain http is thus left to "localhost" and literal loopback addresses.
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()));
}

// Returns the full path of the file in the download folder, or an empty string on any failure.
// Until the transfer and the check have both succeeded, an earlier file of the same name is not
// touched.
QString DownloadFile(const QString& url, const TAnnounceFn& announceFn, const QString& folder, const QString& fileName,
                     const TDownloadCheckFn& check, const lv::HttpOptions& options)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = GetKnownFolderPath(FOLDERID_Downloads);
    if (dir.isEmpty())
        dir = lv::downloadsFolder();
    dir = withSlash(dir);
    QDir().mkpath(dir);
    // The name comes from outside: it may name a file in this folder only.
    const QString name = CleanFileName(fileName.isEmpty() ? lv::ExtractUrlFileName(url, QStringLiteral("/")) : fileName);
    if (!isSafeFileName(name)) {
        announce(announceFn, url + QStringLiteral(" not found."));
        return {};
    }
    const QString target = dir + name;
    // In the same folder as the target, so that the final rename stays within one file system.
    const QString temporary = dir + lv::changeFileExt(name, QStringLiteral(".tmp"));
    QFile::remove(temporary);
    announce(announceFn, QStringLiteral("Downloading ") + url + QStringLiteral(" to ") + target);

    QFile sink(temporary);
    lv::HttpResult http;
    if (sink.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The callback turns false once more than 16,777,216 bytes have arrived; a file of exactly
        // that size is still accepted, as it is in IsWellFormedEntryList.
        http = lv::httpGet(url, sink, options,
                           [](const lv::HttpProgress& p) { return p.received <= kMaxEntryListBytes; });
        sink.close();
    } else {
        http.error = QStringLiteral("cannot write ") + temporary;
    }
    if (!http.ok) {
        // An error page or a cut transfer never takes the place of a good file.
        ErrorLog.writeLine(QStringLiteral("Download of ") + url + QStringLiteral(" failed: ") + http.error);
        QFile::remove(temporary);
        announce(announceFn, url + QStringLiteral(" not found."));
        return {};
    }
    // The check is given the final name as well, because the temporary path ends in ".tmp" and no
    // longer tells a text list from an INI file.
    if (check && !check(temporary, name)) {
        QFile::remove(temporary);
        announce(announceFn, url + QStringLiteral(" not used: the file received is not valid."));
        return {};
    }
    // QFile::rename does not overwrite, so the previous backup has to go before the current file
    // can take its name.
    if (QFileInfo::exists(target)) {
        const QString bak = lv::changeFileExt(target, QStringLiteral(".bak"));
        QFile::remove(bak);
        QFile::rename(target, bak);
    }
    if (!replaceFile(temporary, target)) {
        QFile::remove(temporary);
        return {};
    }
    return target;
}

// Tests the form only, by the suffix of `name`, or of `file` when no name is given. An INI file
// needs at least one section and nothing but headers, comments and key lines; in any other file
// the data lines must share one separator.
bool IsWellFormedEntryList(const QString& file, const QString& name)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > kMaxEntryListBytes)
        return false;
    QByteArray data = f.readAll();
    if (data.contains('\0'))
        return false;
    // With the byte order mark left in, a first line such as "[12]" would not start with '[' and
    // the file would be refused.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const bool ini = QFileInfo(name.isEmpty() ? file : name).suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0;
    int sections = 0;
    int lines = 0;
    char separator = 0;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        ++lines;
        if (ini) {
            if (line.startsWith(';') || line.startsWith('#'))
                continue;
            if (line.startsWith('[') && line.endsWith(']')) {
                ++sections;
                continue;
            }
            // indexOf gives -1 without '=' and 0 with an empty key, so "=x" fails and "a=x"
            // passes. A key before the first section fails too.
            if (sections == 0 || line.indexOf('=') <= 0)
                return false;
            continue;
        }
        if (line.startsWith('<'))
            return false;
        // The footer SaveEntryList writes has no separator; it must be passed over before the test
        // below.
        if (line.startsWith("Entry List saved at "))
            continue;
        // The first data line decides for the whole file, with '|' before tab before comma. After
        // "7|A, B" the separator is '|', and a later "8,C" fails the file.
        if (!separator)
            separator = line.contains('|') ? '|' : line.contains('\t') ? '\t' : ',';
        if (!line.contains(separator))
            return false;
    }
    return ini ? sections > 0 : lines > 0;
}

// Two files for the whole field, then two for each class with a usable name: three such classes
// give 8 entries. The remote name is percent-encoded whole, so a '/' in a class name becomes %2F
// and not a further folder.
QList<TEntryListFile> EntryListFiles(const QString& server)
{
    QString base = server.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    base += QLatin1String(EntryListServerPath);
    const auto item = [&](const QString& remote, const QString& local) {
        return TEntryListFile{base + QString::fromLatin1(QUrl::toPercentEncoding(remote)), local};
    };
    QList<TEntryListFile> files{item(QStringLiteral("EntryList.txt"), QStringLiteral("EntryList.txt")),
                                item(QStringLiteral("EntryList.ini"), QStringLiteral("EntryList.ini"))};
    for (int32_t i = 0; i < ClassLeaders.length(); ++i) {
        const QString& name = ClassLeaders[i].ClassName;
        // Installed under the name the import reads for this class.
        const QString local = CleanFileName(name.section(u'/', 0, 0).trimmed());
        if (name.isEmpty() || local.isEmpty())
            continue;
        files.append(item(name + QStringLiteral(".txt"), local + QStringLiteral(".txt")));
        files.append(item(name + QStringLiteral(".ini"), local + QStringLiteral(".ini")));
    }
    return files;
}

// A failed file is counted and the others are still tried. Without a server, or with one that is
// refused, both the installed list and the failure count stay empty.
TGetEntryListResult GetEntryList(const QString& server, const TAnnounceFn& announceFn, const QString& downloadFolder,
                                 const QString& targetFolder, const lv::HttpOptions& options)
{
    TGetEntryListResult result;
    const QString target = withSlash(targetFolder.isEmpty() ? ProgramFolder : targetFolder);
    if (server.trimmed().isEmpty())
        announce(announceFn, QStringLiteral("No entry-list server set (key \"Server\" of section \"EntryList\")."));
    else if (!IsEntryListServerAllowed(server))
        announce(announceFn, QStringLiteral("Entry lists are only fetched from an https:// server, not from ") + server);
    else {
        for (const TEntryListFile& file : EntryListFiles(server)) {
            const QString path = DownloadFile(file.Url, announceFn, downloadFolder, file.FileName,
                                              [](const QString& f, const QString& n) { return IsWellFormedEntryList(f, n); },
                                              options);
            if (path.isEmpty()) {
                ++result.Failed;
                continue;
            }
            // The name is taken from the returned path because DownloadFile may have cleaned the
            // one it was given.
            const QString installed = target + QFileInfo(path).fileName();
            if (replaceFile(path, installed))
                result.Installed.append(installed);
            else
                ++result.Failed;
            announce(announceFn, QStringLiteral("Downloaded ") + path + QStringLiteral(", renamed to ") + installed);
        }
    }
    QString note;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i)
        ImportEntryList(LiveCompetitors[i], note);
    return result;
}

// When HomeTown holds a ';' and LastName a '/', HomeTown alone is the text. Otherwise the parts
// are joined: "Ann", "Lee" and "Rome" give "Ann Lee,Rome". The comma stays even when all three are
// empty.
QString EntryListDriverText(const TCompetitorInfo& c)
{
    if (c.HomeTown.contains(u';') && c.LastName.contains(u'/'))
        return c.HomeTown.trimmed();
    return (c.FirstName + u' ' + c.LastName + u',' + c.HomeTown).trimmed();
}

// The result covers the whole-field text and INI files; a class file that cannot be written does
// not change it.
bool SaveEntryList(const QString& fileName, const QDateTime& now)
{
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    // IsWellFormedEntryList recognises the footer by these opening words, so the two texts must
    // stay the same.
    const QString footer = QStringLiteral("Entry List saved at ") + now.toString(QStringLiteral("yyyy-MM-dd H:mm:ss"));
    // The files are moved aside below: a queued text of one would land after.
    lv::flushIniWrites();
    if (QFileInfo::exists(fileName))
        QFile::rename(fileName, backupName(fileName, stamp));
    QFile text(fileName);
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    lv::IniFile ini(lv::changeFileExt(fileName, QStringLiteral(".ini")));

    struct ClassFiles {
        // A QFile can be neither copied nor moved; the pointer lets ClassFiles move into the
        // vector.
        std::unique_ptr<QFile> Text;
        lv::IniFile Ini;
    };
    const QString folder = QFileInfo(fileName).absolutePath() + u'/';
    std::vector<ClassFiles> classes;
    classes.reserve(static_cast<size_t>(ClassLeaders.length()));
    // One element is added for each class, even if its text file does not open, because ClassNr is
    // used as the index into this vector below.
    for (int32_t i = 0; i < ClassLeaders.length(); ++i) {
        const QString base = folder + SanitizeFileName(ClassLeaders[i].ClassName);
        const QString iniName = base + QStringLiteral(".ini");
        // Moved aside before the IniFile is made on the same path, so that cars of an earlier save
        // do not stay in the new file.
        if (QFileInfo::exists(iniName))
            QFile::rename(iniName, backupName(iniName, stamp));
        ClassFiles files{std::make_unique<QFile>(base + QStringLiteral(".txt")), lv::IniFile(iniName)};
        files.Text->open(QIODevice::WriteOnly | QIODevice::Truncate);
        classes.push_back(std::move(files));
    }

    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        if (c.CarNumber.isEmpty())
            continue;
        // A car whose class is unknown goes into the whole-field lists only.
        ClassFiles* own = c.ClassNr >= 0 && c.ClassNr < ClassLeaders.length() ? &classes[size_t(c.ClassNr)] : nullptr;
        writeFixedKeys(ini, c);
        if (own)
            writeFixedKeys(own->Ini, c);
        for (int32_t j = 0; j < c.Drivers.length(); ++j) {
            writeDriverKeys(ini, c, j);
            if (own)
                writeDriverKeys(own->Ini, c, j);
        }
        const QString line = textLine(c);
        writeLine(text, line);
        if (own && own->Text->isOpen())
            writeLine(*own->Text, line);
    }

    writeLine(text, footer);
    text.close();
    // Read after close(), which writes out what is still buffered and can itself fail.
    bool ok = text.error() == QFileDevice::NoError;
    // updateFile() stands first so that it runs even when the text file has already failed.
    ok = ini.updateFile() && ok;
    for (ClassFiles& files : classes) {
        if (files.Text->isOpen()) {
            writeLine(*files.Text, footer);
            files.Text->close();
        }
        files.Ini.updateFile();
    }
    return ok;
}
