#pragma once

// Writes a zip archive of files taken from disk, deflated at the highest
// level. The files are read when the archive is closed, so large logs never
// sit in memory whole.

#include <QString>

#include <functional>

namespace lv {

class ZipPacker
{
public:
    ZipPacker() = default;
    ~ZipPacker(); // an archive left open is discarded, the old file kept
    ZipPacker(const ZipPacker&) = delete;
    ZipPacker& operator=(const ZipPacker&) = delete;

    // Starts a new archive; an existing file of that name is replaced on close().
    bool create(const QString& archive, QString* error = nullptr);
    // Adds `file` under `entryName` (relative, "/" separated, no ".."). False
    // when the file cannot be read or the name is taken or unsafe, and for a
    // file this process holds open as a database (isOpenDatabaseFile).
    bool addFile(const QString& file, const QString& entryName, QString* error = nullptr);
    // Writes the archive. With no entry added nothing is written and an older
    // archive of the same name is removed. `progress` (when given) is called
    // with the fraction written so far; when it returns false the writing
    // stops, nothing is written and an older archive of the name stays.
    bool close(QString* error = nullptr, const std::function<bool(double)>& progress = {});

    bool isOpen() const { return m_zip != nullptr; }
    int count() const { return m_count; }
    QString fileName() const { return m_fileName; }

private:
    void* m_zip = nullptr;
    QString m_fileName;
    int m_count = 0;
};

} // namespace lv
