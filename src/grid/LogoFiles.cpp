/*
 * Turns a name into the path of a PNG below ProgramFolder and remembers the answer, misses
 * included. FindLogoFile drops answers made for another ProgramFolder, then tries the cache; on a
 * miss lookUp checks the name and asks the disk. The one static cache has no lock, so calls must
 * not overlap between threads.
 */
#include "grid/LogoFiles.h"

#include "model/Globals.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// Feed texts can carry any name; the cache is emptied rather than grown past this.
constexpr qsizetype kMaxCachedNames = 512;
constexpr qsizetype kMaxNameLength = 128;

struct LogoCache {
    QString folder;
    QHash<QString, QString> paths; // name -> file, empty when none
};

LogoCache& cache()
{
    static LogoCache c;
    return c;
}

QString logoFolder()
{
    QString folder = ProgramFolder;
    // An empty ProgramFolder gets no slash, which would turn the relative "images/" into a path
    // from the root.
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + QStringLiteral("images/");
}

QString lookUp(QStringView name, const QString& folder)
{
    if (!IsPlainLogoName(name))
        return QString();
    QString path = folder;
    path += name;
    path += QStringLiteral(".png");
    // A second guard on the finished path: it must still lie in the folder.
    const QString cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling such as "images2" from matching "images".
    if (!cleanPath.startsWith(cleanFolder + u'/'))
        return QString();
    const QFileInfo info(cleanPath);
    return info.isFile() ? cleanPath : QString();
}

} // namespace

bool IsPlainLogoName(QStringView name)
{
    if (name.isEmpty() || name.size() > kMaxNameLength || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || u == u'/' || u == u'\\' || u == u':')
            return false;
    }
    return true;
}

QString FindLogoFile(const QString& name)
{
    LogoCache& c = cache();
    if (c.folder != ProgramFolder) {
        c.paths.clear();
        c.folder = ProgramFolder;
    }
    const auto it = c.paths.constFind(name);
    // An empty value is also a hit, so a missing logo costs one disk check.
    if (it != c.paths.constEnd())
        return it.value();
    if (c.paths.size() >= kMaxCachedNames)
        c.paths.clear();
    const QString path = lookUp(name, logoFolder());
    c.paths.insert(name, path);
    return path;
}

void ClearLogoCache()
{
    cache().paths.clear();
}
