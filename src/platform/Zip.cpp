/*
 * Lists, unpacks and writes zip archives through libzip. Both ways of unpacking run through
 * extractArchive(), which checks the names and stated sizes of the whole listing, then handles one
 * entry at a time; they differ only in whether an existing file is first moved to a dated name. A
 * failure stops the run with an error text, and files already unpacked stay. Writing collects the
 * entries in an open archive, and zip_close() puts them on disk.
 */
#include "platform/Zip.h"

#include "platform/Database.h"

#include "platform/Download.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <memory>
#include <sys/stat.h>

namespace lv {

namespace {

// zip_discard() drops pending changes, so an early return while writing saves nothing. A writer
// that wants its changes kept must release the handle and call zip_close() itself.
struct ZipCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// The constant false lets a caller report and leave in one statement; a null `error` just drops
// the text.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

ZipHandle openArchive(const QString& archive, int flags, QString* error)
{
    int code = 0;
    const QByteArray path = QFile::encodeName(archive);
    zip_t* z = zip_open(path.constData(), flags, &code);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        setError(error, QStringLiteral("Cannot open archive %1: %2")
                            .arg(archive, QString::fromLocal8Bit(zip_error_strerror(&ze))));
        // Only after the text has been copied, since the string from zip_error_strerror() belongs
        // to the error object.
        zip_error_fini(&ze);
    }
    return ZipHandle(z);
}

// Permission bits stored by a Unix zip tool; only read, write and execute are kept.
QFileDevice::Permissions entryPermissions(zip_t* z, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Owner read and write, the others read (0644): the result for entries without Unix attributes
    // too.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) == 0
        && opsys == ZIP_OPSYS_UNIX) {
        // Unix zip tools keep the file mode in the upper 16 bits. Only the owner's execute bit is
        // looked at, and it turns on execute for everyone: a stored 0700 comes out as 0755, a
        // stored 0600 as 0644.
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        if (mode & S_IXUSR)
            perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    }
    return perms;
}

} // namespace

// Backslashes count as separators, so "a\..\b" is refused like "a/../b"; a leading slash and a
// drive prefix such as "C:" are refused too. Whole parts are compared, so "a..b" passes.
bool isSafeZipEntryName(const QString& entryName)
{
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/'))
        return false;
    if (name.size() >= 2 && name.at(1) == u':')
        return false;
    const QStringList parts = name.split(u'/');
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The stamp goes before the suffix, so the backup keeps its file type. One extraction passes the
// same `now` for each file, which gives its backups a common stamp.
QString datedBackupName(const QString& path, const QDateTime& now)
{
    const QString suffix = QFileInfo(path).suffix();
    QString out = changeFileExt(path, QString()) + u'_' + now.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    if (!suffix.isEmpty())
        out += u'.' + suffix;
    return out;
}

bool listZipEntries(const QString& archive, QList<ZipEntryInfo>& entries, QString* error)
{
    entries.clear();
    ZipHandle z = openArchive(archive, ZIP_RDONLY, error);
    if (!z)
        return false;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip flags in st.valid which fields it filled. An entry without a name ends the
        // listing, with the earlier entries still in the list; one without a size counts as 0, and
        // extraction then refuses any data it holds.
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return setError(error, QStringLiteral("Damaged archive %1").arg(archive));
        ZipEntryInfo info;
        info.name = QString::fromUtf8(st.name);
        info.size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(st.size) : 0;
        info.isDirectory = info.name.endsWith(u'/');
        entries.append(info);
    }
    return true;
}

namespace {

// Unpacks as ExtractUpdateArchive does; without `backupAt` an existing file is
// replaced in place (a link is replaced, never followed).
bool extractArchive(const QString& archive, const QString& folder, QString* error, const QDateTime* backupAt)
{
    ZipHandle z = openArchive(archive, ZIP_RDONLY, error);
    if (!z)
        return false;
    QList<ZipEntryInfo> entries;
    if (!listZipEntries(archive, entries, error))
        return false;

    // Check every entry before the first byte is written.
    qint64 total = 0;
    for (const ZipEntryInfo& e : entries) {
        if (!isSafeZipEntryName(e.name))
            return setError(error, QStringLiteral("Archive %1 refused: entry \"%2\" leaves the target folder")
                                       .arg(archive, e.name));
        total += e.size;
        if (e.size < 0 || total > kMaxUnpackedArchiveBytes)
            return setError(error, QStringLiteral("Archive %1 refused: it unpacks to more than %2 bytes")
                                       .arg(archive)
                                       .arg(kMaxUnpackedArchiveBytes));
    }

    const QDir base(folder);
    if (!base.mkpath(QStringLiteral(".")))
        return setError(error, QStringLiteral("Cannot create folder %1").arg(folder));
    const QString root = QDir::cleanPath(base.absolutePath());

    // The list keeps the archive's order, so `i` is also the entry's index in libzip. Sorting or
    // filtering the list would unpack the wrong data under a name.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ZipEntryInfo& e = entries.at(i);
        QString rel = e.name;
        rel.replace(u'\\', u'/');
        const QString target = QDir::cleanPath(root + u'/' + rel);
        // The slash in the prefix matters: with root "/a/b", a bare prefix test would also accept
        // "/a/bc/x".
        if (target != root && !target.startsWith(root + u'/'))
            return setError(error, QStringLiteral("Archive entry \"%1\" leaves the target folder").arg(e.name));
        if (e.isDirectory) {
            if (!QDir().mkpath(target))
                return setError(error, QStringLiteral("Cannot create folder %1").arg(target));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return setError(error, QStringLiteral("Cannot create folder for %1").arg(target));
        // A linked folder inside the target must not lead the file elsewhere.
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        // The check above compares text and cannot see links. canonicalFilePath() resolves them
        // but returns an empty string for a path that does not exist, so the parent folder has to
        // be made first.
        const QString realParent = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
        if (realParent != realRoot && !realParent.startsWith(realRoot + u'/'))
            return setError(error, QStringLiteral("Archive entry \"%1\" leaves the target folder").arg(e.name));
        // A database in use is neither moved aside nor written over.
        if (isOpenDatabaseFile(target))
            return setError(error, openDatabaseFileText(target));
        const QFileInfo existing(target);
        // exists() follows a link and is false for a dangling one, hence the separate isSymLink().
        // Without a backup only a link is removed here, because QSaveFile would write to the file
        // it points to; a plain file stays until commit() replaces it.
        if (backupAt && (existing.exists() || existing.isSymLink())) {
            const QString dated = datedBackupName(target, *backupAt);
            // QFile::rename() does not overwrite, so a file that already has the dated name must
            // go first.
            QFile::remove(dated);
            if (!QFile::rename(target, dated))
                return setError(error, QStringLiteral("Cannot move %1 to %2").arg(target, dated));
        } else if (existing.isSymLink() && !QFile::remove(target)) {
            return setError(error, QStringLiteral("Cannot replace %1").arg(target));
        }
        zip_file_t* zf = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
        if (!zf)
            return setError(error, QStringLiteral("Cannot read entry \"%1\" of %2").arg(e.name, archive));
        // Written aside and put in place whole: a damaged entry leaves the file it would replace.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            return setError(error, QStringLiteral("Cannot write %1").arg(target));
        }
        char buffer[64 * 1024];
        qint64 written = 0;
        bool ok = true;
        for (;;) {
            // Reads until 0 instead of stopping at the stated size, because libzip reports a
            // checksum mismatch as a negative result at the end of the data.
            const zip_int64_t n = zip_fread(zf, buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            written += n;
            // The stated size bounded the total above; the data must keep to it.
            if (written > e.size || out.write(buffer, n) != n) {
                ok = false;
                break;
            }
        }
        zip_fclose(zf);
        if (!ok) {
            out.cancelWriting();
            return setError(error, QStringLiteral("Damaged entry \"%1\" in %2").arg(e.name, archive));
        }
        if (!out.commit())
            return setError(error, QStringLiteral("Cannot write %1").arg(target));
        // Follows commit(), which puts the new file in place. The result is not checked: a file
        // whose permissions cannot be set still counts as unpacked.
        QFile::setPermissions(target, entryPermissions(z.get(), static_cast<zip_uint64_t>(i)));
    }
    return true;
}

} // namespace

bool ExtractUpdateArchive(const QString& archive, const QString& folder, QString* error, const QDateTime& now)
{
    return extractArchive(archive, folder, error, &now);
}

bool ExtractArchiveInPlace(const QString& archive, const QString& folder, QString* error)
{
    return extractArchive(archive, folder, error, nullptr);
}

bool writeZipArchive(const QString& archive, const QList<ZipWriteEntry>& entries, QString* error)
{
    QFile::remove(archive);
    ZipHandle z = openArchive(archive, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!z)
        return false;
    for (const ZipWriteEntry& e : entries) {
        // libzip reads the source when the archive is closed; the list outlives that.
        zip_source_t* src = zip_source_buffer(z.get(), e.data.constData(),
                                              static_cast<zip_uint64_t>(e.data.size()), 0);
        if (!src)
            return setError(error, QStringLiteral("Cannot add %1").arg(e.name));
        const QByteArray name = e.name.toUtf8();
        // With ZIP_FL_OVERWRITE a name that occurs twice in the list keeps the later entry's data.
        const zip_int64_t index = zip_file_add(z.get(), name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // libzip takes over the source only when the add succeeds; after a failure it is still
            // ours to free.
            zip_source_free(src);
            return setError(error, QStringLiteral("Cannot add %1").arg(e.name));
        }
        // Shifted into the upper 16 bits, where entryPermissions() looks for it: an executable
        // entry is stored as 0100755 and unpacks as 0755.
        const mode_t mode = S_IFREG | (e.executable ? 0755 : 0644);
        zip_file_set_external_attributes(z.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    // zip_close() frees the archive only on success. The handle gives it up first to avoid a
    // second free, and after a failure it is discarded by hand once the error text has been read
    // from it.
    zip_t* raw = z.release();
    if (zip_close(raw) != 0) {
        const QString text = QString::fromLocal8Bit(zip_strerror(raw));
        zip_discard(raw);
        return setError(error, QStringLiteral("Cannot write archive %1: %2").arg(archive, text));
    }
    return true;
}

} // namespace lv
