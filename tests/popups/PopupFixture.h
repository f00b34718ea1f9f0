#pragma once
// The main window with the pop-up windows' start-up rows filled, as the
// program fills them, in a folder of its own.

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "main/MainFixture.h"
#include "shell/StartupWindows.h"
#include "util/DecimalSeparatorGuard.h"
#include "popups/Alert.h"
#include "popups/FlagTimes.h"
#include "shell/PopupSupport.h"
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

    // Serves a generated race on 127.0.0.1 (at `speed` times real time, 0: as fast as it is read)
    // and points the settings file at it.
    void ServeRace(lv::feedsim::FeedServer& server, const lv::feedsim::GeneratorOptions& options, double speed = 0)
    {
        server.setGenerator(options, speed);
        ASSERT_TRUE(server.start());
        lv::IniFile ini = FeedIni(server.port());
        // A served race picks its layout template by itself; these windows are not about templates.
        ini.writeBool(QStringLiteral("frmMain"), QStringLiteral("mnuAutoTemplate"), false);
        ASSERT_TRUE(ini.updateFile());
    }

    // The pop-ups' text prompts answered from `answers` in turn (cancelled once none are left),
    // each one asked kept in `prompts` as "title | prompt | text".
    static void AnswerPrompts(QStringList& prompts, QStringList& answers) { AnswerPopupPrompts(prompts, answers); }

    TfrmMain* MakeProgram(QStringList arguments = {QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")})
    {
        TfrmMain* w = MakeWindow(arguments);
        CreateStartupWindows();
        return w;
    }
};
