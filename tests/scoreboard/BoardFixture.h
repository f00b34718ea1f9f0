#pragma once
// The main window with the scoreboard rows filled, as the program fills
// them, and the boards the F7 command opens.

#include "popups/PopupFixture.h"
#include "scoreboard/ScoreboardWindow.h"
#include "shell/WindowKinds.h"

#include <QAction>

class BoardTest : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterScoreboardWindows();
        TF7::Dialogs() = {};
    }
    void TearDown() override
    {
        TF7::Dialogs() = {};
        PopupTest::TearDown();
    }

    // The registry keeps the boards of the one main window there is.
    static TF7* Board(TfrmMain*, int i)
    {
        const QList<QPointer<QWidget>>& boards = WindowsOf(QStringLiteral("Scoreboard"));
        return i < boards.size() ? qobject_cast<TF7*>(boards[i].data()) : nullptr;
    }
    // "Scoreboard" (F7) once: the board it opened or showed again.
    static TF7* OpenBoard(TfrmMain* w)
    {
        w->menus().item(QStringLiteral("mnuScoreboard"))->trigger();
        return Board(w, int(WindowsOf(QStringLiteral("Scoreboard")).size()) - 1);
    }
};
