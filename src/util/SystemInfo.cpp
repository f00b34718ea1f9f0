/*
 * Answers questions about the machine, the user, files and the running program's version details,
 * using Qt and POSIX calls. Version details come from two layers: values stored by
 * SetVersionInfoField win, and the application object's properties or the executable's name fill
 * some of the gaps. The stored values are shared between threads, so each access holds the mutex;
 * readers copy what they need and release it before the rest of their work. Fields set after a
 * query show up in the next one.
 */
#include "util/SystemInfo.h"

#include "util/DateTime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QStandardPaths>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QString ownExecutablePath()
{
    // Works with or without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// "1.2" becomes "1.2.0.0"; a part that is no number counts 0.
QString fourPartVersion(const QString& version)
{
    const QStringList parts = version.split(u'.');
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = i < parts.size() ? parts[i].trimmed().toUInt(&ok) : 0;
        out.append(QString::number(ok ? n : 0));
    }
    return out.join(u'.');
}

struct VersionField
{
    const char* name;
    const char* label;
};

// The order here is the order of the listed lines. The first text is the key for stored values,
// matched with case; the second is the label shown.
constexpr VersionField kVersionFields[] = {
    {"CompanyName", "Company Name"},
    {"FileDescription", "Description"},
    {"FileVersion", "File Version"},
    {"InternalName", "Internal Name"},
    {"LegalCopyright", "Copyright"},
    {"LegalTradeMarks", "TradeMarks"},
    {"OriginalFilename", "Original File Name"},
    {"ProductName", "Product Name"},
    {"ProductVersion", "Product Version"},
    {"Comments", "Comments"},
    {"Author", "Author"},
};

QMutex g_versionMutex;
QHash<QString, QString> g_versionFields;

QString applicationField(const QString& name)
{
    const QString version = QCoreApplication::applicationVersion();
    if (name == u"CompanyName")
        return QCoreApplication::organizationName();
    if (name == u"FileDescription" || name == u"InternalName" || name == u"ProductName")
        return QCoreApplication::applicationName();
    if (name == u"FileVersion")
        return version.isEmpty() ? QString() : fourPartVersion(version);
    if (name == u"ProductVersion")
        return version;
    if (name == u"OriginalFilename")
        return QFileInfo(ownExecutablePath()).fileName();
    return QString();
}

} // namespace

QString GetComputerNameText()
{
    return QSysInfo::machineHostName();
}

QString GetUserNameText()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, so that and very large answers fall back to a
    // fixed size.
    if (size <= 0 || size > 1 << 20)
        size = 16384;
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found still null means there is no such user. pw_name points into buffer,
    // so it is converted before the buffer goes; USER is the fallback for either failure.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QStringList GetLocalIPAddresses()
{
    QStringList list;
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0)
        return list;
    for (const ifaddrs* a = addresses; a; a = a->ifa_next) {
        // An interface may have no address, so the null test must come before the family is read.
        // What remains is IPv4 outside loopback.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
            list.append(QString::fromLatin1(text));
    }
    // The list belongs to this call and is freed after the loop, once the addresses have been
    // copied as text.
    freeifaddrs(addresses);
    return list;
}

QString GetFileVersionText(const QString& fileName)
{
    const QString path = QFileInfo(fileName).canonicalFilePath();
    // Canonical paths let a symbolic link to the executable match. A missing file gives an empty
    // path, which must not match an own path that could not be resolved either.
    if (path.isEmpty() || path != ownExecutablePath())
        return QString();
    QMutexLocker lock(&g_versionMutex);
    const QString set = g_versionFields.value(QStringLiteral("FileVersion"));
    lock.unlock();
    if (!set.isEmpty())
        return fourPartVersion(set);
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QString() : fourPartVersion(version);
}

double GetFileModifiedTime(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A missing file or a directory gives the current time, so callers cannot tell this case from
    // the result.
    if (!info.exists() || info.isDir())
        return DateTimeNow();
    const QDateTime modified = info.lastModified().toLocalTime();
    // Clearing the lowest bit rounds odd seconds down, 37 to 36, and milliseconds are dropped.
    const QTime t = modified.time();
    // File times are kept at the 2-second resolution of the packed DOS form.
    const QDateTime even(modified.date(), QTime(t.hour(), t.minute(), t.second() & ~1));
    return DateTimeFromQDateTime(even);
}

bool IsTextFileOpen(const QIODevice* file)
{
    if (!file || !file->isOpen())
        return false;
    // The mask removes flags such as Append and Unbuffered, leaving the direction. A device open
    // for both reading and writing gives false.
    const QIODevice::OpenMode mode = file->openMode() & QIODevice::ReadWrite;
    return mode == QIODevice::ReadOnly || mode == QIODevice::WriteOnly;
}

QString GetKnownFolderPath(QStringView folderId)
{
    struct KnownFolder
    {
        const char16_t* id;
        QStandardPaths::StandardLocation location;
    };
    static constexpr KnownFolder kFolders[] = {
        {FOLDERID_Downloads, QStandardPaths::DownloadLocation},
        {FOLDERID_InternetCache, QStandardPaths::GenericCacheLocation},
        {FOLDERID_Documents, QStandardPaths::DocumentsLocation},
    };
    for (const KnownFolder& folder : kFolders) {
        if (folderId.compare(QStringView(folder.id), Qt::CaseInsensitive) != 0)
            continue;
        QString path = QStandardPaths::writableLocation(folder.location);
        // Trailing slashes go so that callers can append "/name", but a bare "/" is kept.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return path;
    }
    return QString();
}

bool GetVersionInfoStrings(QStringList& list)
{
    list.clear();
    QHash<QString, QString> set;
    {
        QMutexLocker lock(&g_versionMutex);
        set = g_versionFields;
    }
    QStringList lines;
    qsizetype size = 0;
    bool hasVersion = false;
    for (const VersionField& field : kVersionFields) {
        const QString name = QString::fromLatin1(field.name);
        QString value = set.value(name);
        // A stored value of blanks is not empty here, so it blocks the fallback and, once trimmed,
        // hides the line.
        if (value.isEmpty())
            value = applicationField(name);
        value = value.trimmed();
        if (value.isEmpty())
            continue;
        if (name == u"FileVersion" || name == u"ProductVersion")
            hasVersion = true;
        // Counts the field's name, not its label: "Author" with a value of 4 characters adds (6 +
        // 4 + 2) * 2 = 24.
        size += (name.size() + value.size() + 2) * 2;
        lines.append(QString::fromLatin1(field.label) + QStringLiteral(" = ") + value);
    }
    // Without either version field, the other lines gathered are discarded for this single
    // message. The result is true in both cases, so callers must look at the text.
    if (!hasVersion) {
        list.append(QStringLiteral("Version Info not found"));
        return true;
    }
    // The size goes first but is known only after the loop, which is why the lines are gathered
    // separately.
    list.append(QStringLiteral("Size = ") + QString::number(size));
    list.append(lines);
    return true;
}

void SetVersionInfoField(const QString& field, const QString& value)
{
    QMutexLocker lock(&g_versionMutex);
    // An empty value removes the entry, which brings the application's own value back.
    if (value.isEmpty())
        g_versionFields.remove(field);
    else
        g_versionFields.insert(field, value);
}
