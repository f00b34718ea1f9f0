#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// Largest total size that one archive may unpack to.
inline constexpr qint64 kMaxUnpackedArchiveBytes = qint64(2) * 1024 * 1024 * 1024;

struct ZipEntryInfo
{
    QString name;
    qint64 size = 0;
    bool isDirectory = false;
};

// Lists the entries of a zip archive in archive order. False with `error` set
// when the archive cannot be read.
bool listZipEntries(const QString& archive, QList<ZipEntryInfo>& entries, QString* error = nullptr);

// True when `entryName` stays inside the folder it is unpacked into: relative,
// no "..", no drive letter (backslashes count as separators).
bool isSafeZipEntryName(const QString& entryName);

// Unpacks every entry of `archive` into `folder`, in archive order. A file that
// already exists is first moved to the same name with "_" + `now` as
// "yyyyMMdd_hhmmss" before its extension (Tool.exe → Tool_20240501_134500.exe).
// The whole archive is refused, before anything is written, when one entry
// would leave the folder or the archive unpacks beyond kMaxUnpackedArchiveBytes.
bool ExtractUpdateArchive(const QString& archive, const QString& folder, QString* error = nullptr,
                          const QDateTime& now = QDateTime::currentDateTime());

// The same, but a file that already exists is replaced in place, keeping no copy.
bool ExtractArchiveInPlace(const QString& archive, const QString& folder, QString* error = nullptr);

// The name an existing file is moved to before an entry replaces it.
QString datedBackupName(const QString& path, const QDateTime& now);

// Writes a zip archive of the given entries (name, data), deflated; replaces
// an existing file. `executable` names the entries to mark as programs.
struct ZipWriteEntry
{
    QString name;
    QByteArray data;
    bool executable = false;
};
bool writeZipArchive(const QString& archive, const QList<ZipWriteEntry>& entries, QString* error = nullptr);

} // namespace lv
