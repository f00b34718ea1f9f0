/*
 * Builds a zip archive through libzip from files on disk. create() opens the handle, addFile()
 * only queues a source for each file, and close() does the reading, deflating and writing, so a
 * queued file must stay in place and readable until then. The handle in m_zip is shared by all
 * three: null means no archive is open, and addFile() and close() then fail. A refused addFile()
 * leaves the archive open with its earlier entries.
 */
#include "platform/ZipPack.h"

#include "platform/Database.h"
#include "platform/Zip.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace lv {

namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString zipErrorText(zip_t* z)
{
    return QString::fromLocal8Bit(zip_error_strerror(zip_get_error(z)));
}

} // namespace

ZipPacker::~ZipPacker()
{
    if (m_zip)
        zip_discard(static_cast<zip_t*>(m_zip));
}

bool ZipPacker::create(const QString& archive, QString* error)
{
    if (m_zip) {
        zip_discard(static_cast<zip_t*>(m_zip));
        // Cleared before zip_open, which may fail: a stale pointer here would be discarded a
        // second time by the destructor.
        m_zip = nullptr;
    }
    m_count = 0;
    m_fileName = archive;
    int code = 0;
    const QByteArray path = QFile::encodeName(archive);
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        // With no handle to ask, the text has to come from the bare code, through a temporary
        // error object that needs its own fini.
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        const QString why = QString::fromLocal8Bit(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return fail(error, QStringLiteral("Cannot create archive %1: %2").arg(archive, why));
    }
    m_zip = z;
    return true;
}

bool ZipPacker::addFile(const QString& file, const QString& entryName, QString* error)
{
    auto* z = static_cast<zip_t*>(m_zip);
    if (!z)
        return fail(error, QStringLiteral("No archive is open"));
    if (!isSafeZipEntryName(entryName))
        return fail(error, QStringLiteral("Unsafe entry name %1").arg(entryName));
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return fail(error, QStringLiteral("Cannot read %1").arg(file));
    // The archive reads its files by descriptors of its own when it is written.
    if (isOpenDatabaseFile(file))
        return fail(error, openDatabaseFileText(file));
    const QByteArray path = QFile::encodeName(file);
    zip_source_t* source = zip_source_file(z, path.constData(), 0, -1);
    if (!source)
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(file, zipErrorText(z)));
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = zip_file_add(z, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes ownership of the source only when the add succeeds, so after a
        // failure, such as a duplicate name, it must be freed here.
        zip_source_free(source);
        return fail(error, QStringLiteral("Cannot add %1: %2").arg(entryName, zipErrorText(z)));
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    ++m_count;
    return true;
}

bool ZipPacker::close(QString* error, const std::function<bool(double)>& progress)
{
    auto* z = static_cast<zip_t*>(m_zip);
    if (!z)
        return fail(error, QStringLiteral("No archive is open"));
    // libzip asks whether to stop between the pieces it writes.
    struct Watch
    {
        const std::function<bool(double)>* progress;
        double done = 0.0;
        bool stop = false;
    } watch {&progress};
    if (progress) {
        zip_register_progress_callback_with_state(
            z, 0.001,
            [](zip_t*, double fraction, void* state) {
                auto* w = static_cast<Watch*>(state);
                w->done = fraction;
                // Once set, stop stays set and progress is not called again.
                w->stop = w->stop || !(*w->progress)(fraction);
            },
            nullptr, &watch);
        zip_register_cancel_callback_with_state(
            z,
            [](zip_t*, void* state) {
                auto* w = static_cast<Watch*>(state);
                // Asks again with the last fraction, so progress can get the same value more than
                // once.
                w->stop = w->stop || !(*w->progress)(w->done);
                return w->stop ? 1 : 0;
            },
            nullptr, &watch);
    }
    if (zip_close(z) != 0) {
        if (watch.stop) {
            zip_discard(z);
            m_zip = nullptr;
            return fail(error, QStringLiteral("Archive %1 was not written: stopped").arg(m_fileName));
        }
        // Copied before the discard, which frees the error along with the handle. A failed
        // zip_close leaves the handle alive, hence the discard.
        const QString why = zipErrorText(z);
        zip_discard(z);
        m_zip = nullptr;
        return fail(error, QStringLiteral("Cannot write archive %1: %2").arg(m_fileName, why));
    }
    // A successful zip_close has already freed the handle; the count and file name stay readable
    // until the next create().
    m_zip = nullptr;
    return true;
}

} // namespace lv
