#pragma once
// The track INI beside a map's outline: the local track definition (timing
// lines and their distances, sections, control lines, label positions, GPS
// reference) that the feed does not send, its reader and its writer, and the
// re-basing of the point lists on a new control line.

#include <QString>

#include "trackmap/TrackIniFile.h"
#include "util/Colors.h"

#include <QFont>

#include <functional>
#include <optional>

struct TMapView;

// The questions the track map asks; tests answer them. Empty members show
// the real dialog.
struct TMapDialogs {
    // Open-file dialog: the chosen file, nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& folder,
                                         const QString& file)>
        OpenFile;
    // Save-file dialog: the chosen file, nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& extension)> SaveFile;
    // Input box: the answer, nothing when cancelled.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& text)> InputText;
    // Colour dialog preset with `current`: the chosen colour, nothing when cancelled.
    std::function<std::optional<TColor>(const QString& title, TColor current)> Color;
    // Font dialog preset with `current`: the chosen font, nothing when cancelled.
    std::function<std::optional<QFont>(const QFont& current)> Font;
    // Yes/No question that closes itself (as No) after timeoutMs.
    std::function<bool(const QString& text, int timeoutMs)> TimedQuestion;
};
extern TMapDialogs MapDialogs;

std::optional<QString> MapOpenFile(const QString& title, const QString& filter, const QString& folder,
                                   const QString& file);
std::optional<TColor> MapColor(const QString& title, TColor current);
std::optional<QFont> MapFont(const QFont& current);
std::optional<QString> MapSaveFile(const QString& title, const QString& filter, const QString& extension);
// An input box whose Cancel gives the default, as the map's questions take it.
QString MapInputText(const QString& caption, const QString& prompt, const QString& text);
bool MapTimedQuestion(const QString& text, int timeoutMs);

// What the track INI needs of the program around the map: whether the main
// window exists, and its way to apply a track definition the file keeps.
struct TMapHost {
    std::function<bool()> MainWindowExists;
    std::function<void(const QString&)> ApplyTrackDefinition;
};
extern TMapHost MapHost;

// Reads the track INI into the track definition and into the window (labels,
// scale and offsets, the "Set SF (...)" caption, which it returns), with the
// map's dialogs and host (ReadTrackIni). The primary map also reads the
// control lines and writes back the pit-lane and lap section names it corrects.
QString LoadTrackIni(TMapView& view);

// Moves the start of TrackPoints to the timing line named controlLine and of
// PitLanePoints to pitControlLine (when they differ from the current control
// lines and exist), empties the timing lines when the definition changed and
// rebuilds it. The windows' refit is the caller's.
void ValidateTrackPoints(const QString& controlLine, const QString& pitControlLine);
