#pragma once

// The program's one way of making a file dialog. Qt's own dialogs learn the
// type and icon of each file they list by reading the file when its name
// matches no known pattern, as a database's "-wal" and "-shm" files and ".abs"
// files do; reading a file the program holds open as a database and closing it
// again drops every lock SQLite holds on it, and another program reading the
// database then resets the log under the writer. These dialogs are Qt's widget
// dialog (no system dialog, whose listing we cannot control) with an icon
// provider that names icons and types from the file's name alone.

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QString>

class QWidget;

namespace lv {

// Icons and type names from a file's name, never from its content.
class NameOnlyIconProvider final : public QAbstractFileIconProvider
{
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// The provider every file dialog of the program uses; it lives as long as the process.
NameOnlyIconProvider* FileDialogIconProvider();

// A QFileDialog made the program's way; use it in place of QFileDialog. It
// refuses a file the program holds open as a database (or that database's
// "-wal" or "-shm" file) with a message: whatever would read or replace it
// by a descriptor of its own would drop the database's locks.
class FileDialog : public QFileDialog
{
public:
    explicit FileDialog(QWidget* parent = nullptr, const QString& caption = {}, const QString& directory = {},
                        const QString& filter = {});

    void accept() override;
};

// Gives a dialog the program's widget dialog and icon provider (FileDialog does this when made).
void PrepareFileDialog(QFileDialog& dialog);

// The program's forms of QFileDialog's static questions; empty when cancelled.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                        const QString& filter = {}, QString* selectedFilter = nullptr);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory = {},
                        const QString& filter = {}, QString* selectedFilter = nullptr);
QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& directory = {});

} // namespace lv
