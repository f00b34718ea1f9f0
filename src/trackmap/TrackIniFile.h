#pragma once
// The track INI's reader and writer without widgets: what they ask of the
// program around the map or of the user is handed in, so that they also run
// where there is no window (the fuzz target of the file).

#include <QString>

#include <functional>

struct TMapView;

struct TTrackIniHost {
    // The font of a custom label that names none.
    QString LabelFontName;
    int LabelFontSize = 8;
    // Whether the main window exists: the primary map then writes back the
    // pit-lane and lap section names it corrects.
    std::function<bool()> MainWindowExists;
    // Applies a track definition the file keeps.
    std::function<void(const QString&)> ApplyTrackDefinition;
    // Yes/No question that closes itself (as No) after timeoutMs; none is No.
    std::function<bool(const QString& text, int timeoutMs)> TimedQuestion;
};

// Reads the track INI into the track definition and into the view (labels,
// scale and offsets) and returns the "Set SF (...)" caption. The primary map
// also reads the control lines.
QString ReadTrackIni(TMapView& view, const TTrackIniHost& host);

// Writes the track INI (only while the outline file exists): the track's
// names, counts, length, the window's scale and offsets, GPS values,
// sections, aliases, custom sections, temperature label positions and custom
// labels. False when nothing was written.
bool SaveTrackIni(const TMapView& view);

// The caption of "Set SF": "Set SF (" + ControlLine + "/" + PitControlLine + ")".
QString SetSFCaption();

// Rebuilds the section times from the definition; a failure waits for the
// next track record.
void UpdateSectionTimesQuietly();
