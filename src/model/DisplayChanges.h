#pragma once
// What one processing pass changed, told to the windows once at its end. A
// window notes it cheaply and draws at the next display tick only when
// something it shows changed.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

enum TDisplayChange : uint32_t {
    dcCars = 1u << 0,           // a car's timing or state (ChangedCars names them)
    dcLaps = 1u << 1,           // completed laps
    dcBestLaps = 1u << 2,       // the best laps
    dcBestSections = 1u << 3,   // the best sections
    dcCrossings = 1u << 4,      // pit-in or blend-line crossings (Crossings lists them)
    dcOrders = 1u << 5,         // running order or scoreboards rebuilt
    dcTrack = 1u << 6,          // track definition or map
    dcFlags = 1u << 7,          // track status
    dcSessionCleared = 1u << 8, // the session's data was cleared
    dcAnnouncements = 1u << 9,  // new announcements (Announcements lists them)
    dcClock = 1u << 10,         // the session clock moved (raised by the display tick itself)
    dcOptions = 1u << 11,       // an option or column changed in the window (raised by the window)
    dcAll = 0xFFFFFFFFu,
};

struct TLineCrossingNote {
    int32_t CompetitorIndex = -1;
    bool Blend = false; // the blend line; else the pit-in line
};

struct TDisplayChanges {
    uint32_t What = 0;
    QStringList Cars;                         // car numbers, each once, in the order they changed
    std::vector<TLineCrossingNote> Crossings; // in the order they happened
    QStringList Announcements;                // oldest first

    bool any() const { return What != 0; }
    bool has(uint32_t mask) const { return (What & mask) != 0; }
    void add(uint32_t mask) { What |= mask; }
    void addCar(const QString& number)
    {
        What |= dcCars;
        if (!Cars.contains(number))
            Cars.append(number);
    }
    void addAnnouncement(const QString& text)
    {
        What |= dcAnnouncements;
        Announcements.append(text);
    }
    void addCrossing(int32_t competitorIndex, bool blend)
    {
        What |= dcCrossings;
        Crossings.push_back({competitorIndex, blend});
    }
    void clear() { *this = {}; }
};
