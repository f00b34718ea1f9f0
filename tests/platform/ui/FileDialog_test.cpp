// The program's file dialog over a folder holding a database in use: listing
// it reads no file (the database keeps its locks), types come from names, and
// a database in use cannot be chosen.

#include "platform/ui/FileDialog.h"
#include "platform/Database.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/TestApp.h"

#include "support/ProcLocks.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lvtest::ensureApp();
        ASSERT_TRUE(dir.isValid());
        databaseFile = dir.filePath(QStringLiteral("live.abs"));
        ASSERT_TRUE(db.open(databaseFile));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)")));
        ASSERT_TRUE(QFile::exists(databaseFile + QStringLiteral("-shm")));
        // A file whose name matches no type: Qt would read it to learn one.
        QFile other(dir.filePath(QStringLiteral("notes")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("plain text\n");
        previous = lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { messages << text; },
                                          [](const QString&) { return true; }});
    }
    void TearDown() override { lv::setDialogHandlers(previous); }

    QTemporaryDir dir;
    QString databaseFile;
    lv::Database db;
    QStringList messages;
    lv::DialogHandlers previous;
};

TEST_F(FileDialogTest, ListingAFolderKeepsTheDatabaseLocks)
{
    ASSERT_TRUE(lvtest::HoldsPosixLock(databaseFile + QStringLiteral("-shm")));
    lv::FileDialog dialog(nullptr, QStringLiteral("Open"), dir.path(), QStringLiteral("All Files (*)"));
    EXPECT_EQ(dialog.iconProvider(), lv::FileDialogIconProvider());
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Every file listed with its type: the dialog has asked for each one's type and icon.
    const QStringList names {QStringLiteral("live.abs"), QStringLiteral("live.abs-shm"), QStringLiteral("live.abs-wal"),
                             QStringLiteral("notes")};
    ASSERT_TRUE(lvtest::WaitFor([&] {
        for (const QString& name : names) {
            const QModelIndex at = model->index(dir.filePath(name));
            if (!at.isValid() || model->type(at).isEmpty())
                return false;
        }
        return true;
    }));
    EXPECT_EQ(model->type(model->index(databaseFile)), QStringLiteral("abs File"));
    EXPECT_FALSE(model->fileIcon(model->index(databaseFile)).isNull());
    EXPECT_TRUE(lvtest::HoldsPosixLock(databaseFile + QStringLiteral("-shm")));
    dialog.reject();
}

TEST_F(FileDialogTest, ADatabaseInUseCannotBeChosen)
{
    struct Case
    {
        const char* name;
        QFileDialog::AcceptMode mode;
        bool accepted;
    };
    const Case cases[] = {
        {"live.abs", QFileDialog::AcceptOpen, false},
        {"live.abs-wal", QFileDialog::AcceptOpen, false},
        {"live.abs-shm", QFileDialog::AcceptOpen, false},
        {"live.abs", QFileDialog::AcceptSave, false},
        {"notes", QFileDialog::AcceptOpen, true},
        {"new.abs", QFileDialog::AcceptSave, true},
    };
    for (const Case& c : cases) {
        messages.clear();
        lv::FileDialog dialog(nullptr, QStringLiteral("Choose"), dir.path());
        dialog.setAcceptMode(c.mode);
        // Answered without asking whether to replace a file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(dir.filePath(QString::fromLatin1(c.name)));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.name;
        EXPECT_EQ(messages.size(), c.accepted ? 0 : 1) << c.name;
    }
    EXPECT_TRUE(lvtest::HoldsPosixLock(databaseFile + QStringLiteral("-shm")));
}

} // namespace
