#pragma once
// What one processing pass changed, told to the windows once at its end. A
// window notes it cheaply and draws at the next display tick only when
// something it shows changed.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

enum TDisplayChange : uint32_t {
    dcCars = 1u << 0,           // a car's timing or state (Cars names them)
    dcLaps = 1u << 1,           // completed laps
    dcBestLaps = 1u << 2,       // the best laps
    dcBestSections = 1u << 3,   // the best sections
    dcCrossings = 1u << 4,      // pit-in or blend-line crossings (Crossings lists them)
    dcOrders = 1u << 5,         // running order or scoreboards rebuilt
    dcTrack = 1u << 6,          // track definition or map (Track says what)
    dcFlags = 1u << 7,          // track status
    dcSessionCleared = 1u << 8, // the session's data was cleared
    dcAnnouncements = 1u << 9,  // new announcements (Announcements lists them)
    dcClock = 1u << 10,         // the session clock moved (raised by the display tick itself)
    dcOptions = 1u << 11,       // an option or column changed in the window (raised by the window)
    dcTelemetry = 1u << 12,     // car telemetry came in
    dcAll = 0xFFFFFFFFu,
};

// What a dcTrack (or a dcSessionCleared) asks of the track windows.
enum TTrackChange : uint32_t {
    tcRedraw = 1u << 0,       // the track background is drawn again (a new definition, the weather)
    tcDefinition = 1u << 1,   // the track definition changed: scoreboard tables and the track editor follow it
    tcValidate = 1u << 2,     // the feed's start/finish lines (ControlLine, PitControlLine) are checked against the map
    tcFit = 1u << 3,          // the maps fit the track to their view again
    tcSaveTrackIni = 1u << 4, // the primary map writes its track file (changed control lines)
    tcReloadMap = 1u << 5,    // with dcSessionCleared: the primary map loads its track file again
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
    uint32_t Track = 0;                       // TTrackChange bits
    QString ControlLine;                      // with tcValidate
    QString PitControlLine;
    QString LatestFeedAnnouncement;           // the feed's newest announcement, for the announcement texts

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
    void addTrack(uint32_t what)
    {
        What |= dcTrack;
        Track |= what;
    }
    void clear() { *this = {}; }
};
