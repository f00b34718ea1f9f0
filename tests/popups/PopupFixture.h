#pragma once
// The main window with the pop-up windows' start-up rows filled, as the
// program fills them, in a folder of its own.

#include "main/MainFixture.h"
#include "main/StartupWindows.h"
#include "util/DecimalSeparatorGuard.h"
#include "popups/Alert.h"
#include "popups/FlagTimes.h"
#include "popups/PopupSupport.h"
#include "popups/PostPitCar.h"

class PopupTest : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        RegisterAlertWindow();
        RegisterFlagTimesWindow();
        RegisterPostPitWindow();
    }

    void TearDown() override
    {
        popups::PopupDialogs() = {};
        DestroyStartupWindows();
        MainTest::TearDown();
    }

    // The main window and the start-up windows, as the program block makes them.
    TfrmMain* MakeProgram(QStringList arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")})
    {
        TfrmMain* w = MakeWindow(arguments);
        CreateStartupWindows();
        return w;
    }
};
