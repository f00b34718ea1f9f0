#pragma once
// A clock window over a session fixture, and the main window with the clock
// row filled as the program fills it.

#include "clocks/CustomWindow.h"
#include "platform/SVATimer.h"
#include "platform/ui/WindowHelpers.h"
#include "popups/PopupFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

class ClockTest : public PopupTest {
protected:
    void SetUp() override
    {
        PopupTest::SetUp();
        RegisterClockWindows();
        lv::SettingsBaseName = Folder + QStringLiteral("lapvane");
        ::SettingsBaseName = lv::SettingsBaseName;
        AnswerPrompts(Prompts, Answers);
        DisplaySessionInfo.TimeResolution = 1;
        LiveSessionInfo.TimeResolution = 1;
        DisplaySessionInfo.NullTime = 3;
        LiveSessionInfo.NullTime = 3;
    }

    void TearDown() override
    {
        TfrmCustomWindow::TypeProbe() = nullptr;
        Clocks.clear();
        PopupTest::TearDown();
        // The hub's clocks belong to the application, not to the main window.
        QList<QPointer<QWidget>> clocks;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<TfrmCustomWindow*>(top))
                clocks << top;
        }
        qDeleteAll(clocks);
    }

    // A clock of the given type (chosen as the menu does, without its prompts).
    TfrmCustomWindow* Clock(TClockType type)
    {
        auto w = std::make_unique<TfrmCustomWindow>();
        w->setProperty("Tag", int(Clocks.size()));
        w->TypeItem(type)->setChecked(true);
        Clocks.push_back(std::move(w));
        return Clocks.back().get();
    }

    // One tick; the label's text.
    static QString Tick(TfrmCustomWindow* w)
    {
        w->tmrDisplayTimer();
        return w->labClock->text();
    }

    std::vector<std::unique_ptr<TfrmCustomWindow>> Clocks;
    QStringList Answers;
    QStringList Prompts;
};
