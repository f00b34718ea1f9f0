#pragma once
// The main window in a folder of its own: the program folder and settings
// file in a temporary folder, the message boxes answered by the test, and the
// model, options and window cleaned up after each test.

#include "shell/ShellFixture.h"

#include "feed/FeedGlobals.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "main/MainWindow.h"
#include "main/MenuItems.h"
#include "main/ResultsGridModel.h"
#include "main/ResultsGridView.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "util/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Hands text to the window's feed as the input thread would, and has it read at once.
inline void FeedWindow(TfrmMain* w, const QByteArray& text)
{
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(text);
    }
    w->FeedProcessor->ProcessInput();
}
inline void FeedWindow(TfrmMain* w, const std::string& text)
{
    FeedWindow(w, QByteArray::fromStdString(text));
}

// Every cell of the window's results grid, titles first, one line per row.
inline QStringList ResultsGridText(TfrmMain* w)
{
    const TResultsGridModel* m = w->sgdSessionResults->gridModel();
    QStringList lines;
    QStringList titles;
    for (int c = 0; c < m->colCount(); ++c)
        titles << m->title(c);
    lines << titles.join(QLatin1Char('\t'));
    for (int r = 1; r < m->gridRowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->colCount(); ++c)
            cells << m->cell(c, r);
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines;
}

// Rows of the window's results grid that show a car.
inline int CarRows(TfrmMain* w)
{
    const TResultsGridModel* m = w->sgdSessionResults->gridModel();
    const int nr = m->indexOfTitle(u"Nr");
    int n = 0;
    for (int r = 1; r < m->gridRowCount(); ++r)
        n += nr >= 0 && !m->cell(nr, r).isEmpty();
    return n;
}

// What the window's input thread has received of a feed server's stream, so
// a test waits until what the server sent has all arrived and been decoded,
// rather than for the server to have handed it to its socket.
class FeedArrival {
public:
    explicit FeedArrival(TfrmMain* w) : m_window(w) {}
    // The thread is made when the window first shows.
    qint64 Received() const { return m_window->InputThread ? m_window->InputThread->BytesReceived() : 0; }
    // True once `sent` bytes have arrived and the decoder has read them all.
    bool Decoded(qint64 sent) const
    {
        if (Received() != sent || m_window->FeedProcessor->ProcessingInput)
            return false;
        QMutexLocker lock(&InputLock);
        return InputBuffer.isEmpty();
    }
    // The same for a feed server's whole stream.
    template <class Server>
    bool Decoded(const Server& server) const
    {
        return server.streamFinished() && Decoded(server.bytesStreamed());
    }
    template <class Server>
    std::string Progress(const Server& server) const
    {
        return std::to_string(Received()) + " of " + std::to_string(server.bytesStreamed()) + " bytes received";
    }

private:
    TfrmMain* m_window;
};

// Deletes the windows the program leaves to the application (time cards,
// reports, clocks, maps): they end with its process, here with the test, so
// the next test of the same process opens them afresh.
inline void DeleteParentlessWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->parent())
            window->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Gives back the current folder when it ends: saving settings or a template
// makes the file's (temporary) folder the current one.
struct KeepCurrentFolder {
    QString Path = QDir::currentPath();
    ~KeepCurrentFolder() { QDir::setCurrent(Path); }
};

class MainTest : public ShellTest {
protected:
    void TearDown() override
    {
        CloseWindow();
        ShellTest::TearDown();
    }

    // The settings file the window will read.
    lv::IniFile ProgramIni() { return lv::IniFile(Folder + QStringLiteral("lapvane.ini")); }
    // The settings file pointed at the feed on 127.0.0.1 `port`, to be written by updateFile().
    lv::IniFile FeedIni(quint16 port)
    {
        lv::IniFile ini = ProgramIni();
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Addr"), QStringLiteral("127.0.0.1"));
        ini.writeString(QStringLiteral("Primary"), QStringLiteral("Port"), QString::number(port));
        return ini;
    }

    TfrmMain* MakeWindow(QStringList arguments = {QStringLiteral("lapvane")})
    {
        TfrmMain::TStartup startup;
        startup.Arguments = arguments;
        const QString folder = Folder;
        startup.Install = [folder](TfrmMain*) {
            lv::ProgramFolder = folder;
            lv::SettingsBaseName = folder + QStringLiteral("lapvane");
            return true;
        };
        Window.reset(new TfrmMain(startup));
        return Window.get();
    }

    // Made and shown without connecting to a feed.
    TfrmMain* ShowOffline()
    {
        TfrmMain* w = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        w->show();
        return w;
    }

    void CloseWindow()
    {
        if (!Window)
            return;
        Window->close();
        Window.reset();
    }

    std::unique_ptr<TfrmMain> Window;
};
