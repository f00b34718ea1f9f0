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
        ServeRace(options, speed);
    }

    // Serves the race of `options` at `speed` times its pace, the settings file pointed at it.
    void ServeRace(const lv::feedsim::GeneratorOptions& options, double speed)
    {
        Server.setGenerator(options, speed);
        ASSERT_TRUE(Server.start());
        ASSERT_TRUE(FeedIni(Server.port()).updateFile());
    }

    lv::feedsim::FeedServer Server;
};
