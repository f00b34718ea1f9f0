/*
 * Asks the user for a file or folder and returns the path, or an empty string when the dialog is
 * dismissed. Each public question builds a FileDialog, whose constructor switches to Qt's widget
 * dialog and installs the shared icon provider, then sets its modes and hands it to runDialog,
 * which blocks until the user answers. Confirming a choice goes through FileDialog::accept, which
 * can turn it down and leave the dialog up.
 */
#include "platform/ui/FileDialog.h"

#include "platform/Database.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QStyle>

namespace lv {

namespace {

// The name's match alone: MatchExtension never opens the file.
QMimeType mimeTypeByName(const QFileInfo& info)
{
    return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}

QIcon styleIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style() ? QApplication::style()->standardIcon(pixmap) : QIcon();
}

QString runDialog(QFileDialog& dialog, QString* selectedFilter)
{
    // selectedFilter works both ways: its text preselects a filter here, and it is overwritten
    // only after an accepted choice, so cancelling leaves the caller's value alone.
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // A root is a directory too, so it must be tested first or drives would get the folder icon.
    if (info.isRoot())
        return styleIcon(QStyle::SP_DriveHDIcon);
    if (info.isDir())
        return styleIcon(QStyle::SP_DirIcon);
    const QMimeType mime = mimeTypeByName(info);
    // Falls back in steps: the type's own theme icon, its generic one, then the style's plain file
    // icon where the theme has neither.
    QIcon named = QIcon::fromTheme(mime.iconName());
    if (named.isNull())
        named = QIcon::fromTheme(mime.genericIconName());
    return named.isNull() ? styleIcon(QStyle::SP_FileIcon) : named;
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return QStringLiteral("Drive");
    if (info.isDir())
        return QStringLiteral("Folder");
    const QMimeType mime = mimeTypeByName(info);
    // The default type means that no name pattern matched, so the text comes from the last suffix
    // instead: an unknown "a.b.xyz" gives "xyz File", a name without a suffix just "File".
    if (!mime.isDefault())
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : suffix + QStringLiteral(" File");
}

NameOnlyIconProvider* FileDialogIconProvider()
{
    // Dialogs' file models keep a plain pointer to it: it is never deleted.
    static auto* provider = new NameOnlyIconProvider;
    return provider;
}

void PrepareFileDialog(QFileDialog& dialog)
{
    // A system dialog would ignore the icon provider set below.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Set before any event is handled: the dialog's model asks for icons and
    // types on this thread, once the folder's listing comes in.
    dialog.setIconProvider(FileDialogIconProvider());
}

FileDialog::FileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter)
    : QFileDialog(parent, caption, directory, filter)
{
    PrepareFileDialog(*this);
}

void FileDialog::accept()
{
    // Only names the user typed or picked: a folder opened in the dialog passes.
    if (fileMode() != QFileDialog::Directory) {
        for (const QString& file : selectedFiles()) {
            if (isOpenDatabaseFile(file)) {
                ShowMessage(openDatabaseFileText(file), MessageKind::Warning, this);
                // Returning without the base call keeps the dialog open for another choice; one
                // refused file turns down the whole selection.
                return;
            }
        }
    }
    QFileDialog::accept();
}

namespace {

QString askFile(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                QString* selectedFilter, QFileDialog::AcceptMode mode)
{
    FileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(mode);
    // AnyFile lets a save name a file that does not exist yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    return runDialog(dialog, selectedFilter);
}

} // namespace

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        QString* selectedFilter)
{
    return askFile(parent, caption, directory, filter, selectedFilter, QFileDialog::AcceptOpen);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                        QString* selectedFilter)
{
    return askFile(parent, caption, directory, filter, selectedFilter, QFileDialog::AcceptSave);
}

QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& directory)
{
    FileDialog dialog(parent, caption, directory);
    // Directory mode also makes accept() skip its database check.
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return runDialog(dialog, nullptr);
}

} // namespace lv
