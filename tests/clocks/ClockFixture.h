#pragma once
// A clock window over a session fixture, without the main window
// (ClockTest), or with it and the clock row filled as the program fills it
// (ClockTestOn<PopupTest>, in the tests that drive the real menu).

#include "clocks/CustomWindow.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/PopupSupport.h"
#include "shell/ShellFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

template <class Base>
class ClockTestOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        RegisterClockWindows();
        lv::SettingsBaseName = this->Folder + QStringLiteral("lapvane");
        ::SettingsBaseName = lv::SettingsBaseName;
        AnswerPopupPrompts(Prompts, Answers);
        DisplaySessionInfo.TimeResolution = 1;
        LiveSessionInfo.TimeResolution = 1;
        DisplaySessionInfo.NullTime = 3;
        LiveSessionInfo.NullTime = 3;
    }

    void TearDown() override
    {
        TfrmCustomWindow::TypeProbe() = nullptr;
        Clocks.clear();
        popups::PopupDialogs() = {};
        Base::TearDown();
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

using ClockTest = ClockTestOn<ShellTest>;
