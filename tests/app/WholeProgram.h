#pragma once
// The main window with every window library joined to it as the program
// joins them (RegisterProgramWindows), made and shown in a folder of its own.

#include "main/MainFixture.h"

#include "app/ProgramWindows.h"
#include "shell/PopupSupport.h"
#include "shell/StartupWindows.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackIni.h"

#include <QWindow>

class WholeProgram : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        RegisterProgramWindows();
        MapDialogs.OpenFile = [this](const QString& title, const QString&, const QString&, const QString&) {
            MapFileDialogs << title;
            return std::optional<QString>();
        };
        popups::PopupDialogs().InputText = [](const QString&, const QString&, const QString&) {
            return std::optional<QString>();
        };
    }
    void TearDown() override
    {
        CloseWindow();
        DestroyStartupWindows();
        for (QPointer<TfrmCarTracker>& map : MapWindows)
            delete map.data();
        MapWindows.clear();
        delete frmCarTracker.data();
        DeleteParentlessWindows();
        TrackMapHooks = {};
        MapDialogs = {};
        popups::PopupDialogs() = {};
        MainTest::TearDown();
    }

    // The main window, then the start-up windows, then the first showing, as the program block does.
    TfrmMain* Start(QStringList arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")})
    {
        TfrmMain* w = MakeWindow(std::move(arguments));
        CreateStartupWindows();
        w->resize(1200, 800);
        w->show();
        // Shown on the screen, and what the first showing queued delivered.
        EXPECT_TRUE(WaitFor([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
        QCoreApplication::sendPostedEvents();
        return w;
    }

    // Ends the program as closing with "Save Settings" does and starts it
    // again in the same folder.
    void Restart()
    {
        Window->SaveTemplate(nullptr); // what closing with "Save Settings" writes
        DestroyStartupWindows();
        // The clocks belong to the program's process, which ends here.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parent() && w->objectName().startsWith(QLatin1String("Clock_")))
                w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QPointer<TfrmCarTracker>& map : MapWindows)
            delete map.data();
        MapWindows.clear();
        delete frmCarTracker.data();
        CloseWindow();
        Start();
    }

    QStringList MapFileDialogs;
};
