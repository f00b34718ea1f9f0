#pragma once
// A test in a folder of its own without the main window: the program folder
// and settings file in a temporary folder, the message boxes answered by the
// test, and the model and options cleaned up after each test. The main
// window's tests (main/MainFixture.h) stand on it; a window library's tests
// that need no main window use it alone.

#include "feed/FeedGlobals.h"
#include "feed/InputThread.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "shell/MenuKind.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

inline QApplication* EnsureApp()
{
    if (!QApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "tests_main";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's own statics may be gone by the time exit handlers run.
        new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("LapvaneTest"));
        QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
        QStandardPaths::setTestModeEnabled(true);
    }
    return qApp;
}

using lvtest::WaitFor;

// The pop-ups' text prompts answered from `answers` in turn (cancelled once
// none are left), each one asked kept in `prompts` as "title | prompt | text".
inline void AnswerPopupPrompts(QStringList& prompts, QStringList& answers)
{
    popups::PopupDialogs().InputText = [&prompts, &answers](const QString& title, const QString& prompt,
                                                            const QString& text) -> std::optional<QString> {
        prompts << title + QStringLiteral(" | ") + prompt + QStringLiteral(" | ") + text;
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    };
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        // Saving some windows' state moves the current folder into the settings folder,
        // which is deleted after the test: the next process started must not inherit it.
        m_cwd = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        Folder = m_dir.path() + QStringLiteral("/");
        // The program's folder and settings file are the test's own, never a
        // folder an earlier test left behind or the one beside the executable.
        lv::ProgramFolder = Folder;
        lv::SettingsBaseName = Folder + QStringLiteral("lapvane");
        ResetModelState();
        ResetProgramOptions();
        SessionFilter.clear();
        MaxTrackTime = 0;
        {
            QMutexLocker lock(&InputLock);
            InputBuffer.clear();
        }
        SessionLog.Close();
        // A lookup of a menu item that does not exist fails the test.
        MissingMenuItemHandler() = [](const QString& name) { ADD_FAILURE() << "no menu item " << name.toStdString(); };
        lv::setDialogHandlers({[this](const QString& text, lv::MessageKind) { Messages << text; },
                               [this](const QString& text) {
                                   Questions << text;
                                   return text == QLatin1String("Save Settings") ? SaveAtClose : true;
                               }});
    }

    void TearDown() override
    {
        lv::setDialogHandlers({});
        CloseSessionDatabases();
        SessionLog.Close();
        ResetModelState();
        ResetProgramOptions();
        lv::ProgramFolder.clear();
        lv::SettingsBaseName.clear();
        QDir::setCurrent(m_cwd);
    }

    QTemporaryDir m_dir;
    QString m_cwd;
    QString Folder;
    QStringList Messages;
    QStringList Questions;
    bool SaveAtClose = false;
};
