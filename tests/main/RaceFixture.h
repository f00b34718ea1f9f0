#pragma once
// The main window's fixture with the feed simulator: a generated race served
// on 127.0.0.1, the settings file pointing the window at it.

#include "MainFixture.h"

#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"

class RaceTest : public MainTest {
protected:
    // Serves a generated race (4 sections) and points the settings file at it.
    void ServeRace(int cars, double speed, double hours = 0.5, uint64_t seed = 11)
    {
        lv::feedsim::GeneratorOptions options;
        options.cars = cars;
        options.sections = 4;
        options.durationHours = hours;
        options.seed = seed;
        Server.setGenerator(options, speed);
        ASSERT_TRUE(Server.start());
        lv::IniFile ini = FeedIni(Server.port());
        ASSERT_TRUE(ini.updateFile());
    }

    lv::feedsim::FeedServer Server;
};
