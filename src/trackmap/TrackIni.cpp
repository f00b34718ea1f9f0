/*
 * Asks the track map's questions, hands the INI reader its surroundings and moves the point lists
 * to a new control line. Each question goes to its hook in MapDialogs when one is set and
 * otherwise to a real dialog, so callers need not know which one answered. LoadTrackIni packs the
 * hooks of MapHost and the default font into a TTrackIniHost for ReadTrackIni. ValidateTrackPoints
 * works on the global track data and point lists, and needs the timing lines with their distances
 * still in place when it starts.
 */
#include "trackmap/TrackIni.h"

#include "platform/ui/FileDialog.h"
#include "util/ui/FormState.h"

#include "feed/FeedRecords.h"
#include "model/DefaultLap.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "model/TrackInfo.h"
#include "platform/ui/Dialogs.h"
#include "trackmap/MapGeometry.h"
#include "util/IniFile.h"
#include "util/NumberText.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QFileInfo>
#include <QFont>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

TMapDialogs MapDialogs;
TMapHost MapHost;

namespace {

// An unset hook counts as no main window. The hook is looked up at each call, so a later change to
// MapHost takes effect.
bool mainWindowExists()
{
    return MapHost.MainWindowExists && MapHost.MainWindowExists();
}

// Rotates a point list so that index s becomes its first point; the last point
// lies on the first, so wrapped indexes skip it.
TTrackPointList rotated(const TTrackPointList& points, int s)
{
    // With 5 points and s = 2 the result is points 2, 3, 4, 1, 2: the old closing point 4 stands
    // in for point 0, and the new list closes on its own first point. Subtracting h twice covers
    // shifts of up to 2h.
    const int n = int(points.size());
    const int h = n - 1;
    TTrackPointList r(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        int j = i + s;
        if (j > h)
            j -= h;
        if (j > h)
            j -= h;
        if (j < 0 || j > h)
            continue; // left empty, as a copy that failed
        r[size_t(i)] = points[size_t(j)];
    }
    return r;
}

} // namespace

std::optional<QString> MapOpenFile(const QString& title, const QString& filter, const QString& folder,
                                   const QString& file)
{
    if (MapDialogs.OpenFile)
        return MapDialogs.OpenFile(title, filter, folder, file);
    // The filter comes as "name|mask|name|mask": each pair becomes one entry of the dialog's file types.
    lv::FileDialog dialog(QApplication::activeWindow(), title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    lv::SetFileDialogTypes(&dialog, filter);
    if (!file.isEmpty())
        dialog.selectFile(file);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<TColor> MapColor(const QString& title, TColor current)
{
    if (MapDialogs.Color)
        return MapDialogs.Color(title, current);
    const QColor chosen = QColorDialog::getColor(QColor::fromRgba(Color32(current)), QApplication::activeWindow(), title);
    // Cancel yields an invalid colour, which is how it is told from a choice.
    if (!chosen.isValid())
        return std::nullopt;
    return WinColor(chosen.rgba());
}

std::optional<QFont> MapFont(const QFont& current)
{
    if (MapDialogs.Font)
        return MapDialogs.Font(current);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, QApplication::activeWindow());
    // The flag is needed because a cancelled dialog still returns a font.
    if (!ok)
        return std::nullopt;
    return chosen;
}

std::optional<QString> MapSaveFile(const QString& title, const QString& filter, const QString& extension)
{
    if (MapDialogs.SaveFile)
        return MapDialogs.SaveFile(title, filter, extension);
    lv::FileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix is added to a typed name that has none.
    dialog.setDefaultSuffix(extension);
    lv::SetFileDialogTypes(&dialog, filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

QString MapInputText(const QString& caption, const QString& prompt, const QString& text)
{
    std::optional<QString> answer;
    if (MapDialogs.InputText) {
        answer = MapDialogs.InputText(caption, prompt, text);
    } else {
        bool ok = false;
        const QString value = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal,
                                                    text, &ok);
        // Only an accepted text counts as an answer, and an accepted empty text stays empty
        // instead of turning into the default.
        if (ok)
            answer = value;
    }
    // Callers cannot tell Cancel from accepting the preset text unchanged.
    return answer.value_or(text);
}

bool MapTimedQuestion(const QString& text, int timeoutMs)
{
    if (MapDialogs.TimedQuestion)
        return MapDialogs.TimedQuestion(text, timeoutMs);
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // The box is the timer's context object, so answering early destroys it on return and the
    // timer cannot fire into a dead reference.
    QTimer::singleShot(timeoutMs, &box, [&box] { box.done(QMessageBox::No); });
    return box.exec() == QMessageBox::Yes;
}

QString LoadTrackIni(TMapView& view)
{
    // A default-constructed font is the application's font; it serves labels whose font the file
    // does not give.
    const QFont newFont;
    TTrackIniHost host;
    host.LabelFontName = newFont.family();
    host.LabelFontSize = newFont.pointSize();
    host.MainWindowExists = mainWindowExists;
    host.ApplyTrackDefinition = MapHost.ApplyTrackDefinition;
    host.TimedQuestion = MapTimedQuestion;
    return ReadTrackIni(view, host);
}

void ValidateTrackPoints(const QString& controlLine, const QString& pitControlLine)
{
    TTrackData& t = LiveTrackData;
    // The length must be known before the re-basing below, which adds it to distances that turn
    // negative.
    if (t.TrackLengthMeters <= 0 && !TrackPoints.empty())
        t.TrackLengthMeters = TrackPoints.back().LapDistance;
    bool changed = false;
    if (controlLine != t.ControlLine) {
        const int32_t index = GetTimeLineIndex(controlLine, false);
        if (index < 0) {
            // Nothing is moved when the line is unknown. A missing pit control line, further down,
            // is passed over without a message.
            lv::ShowMessage(QStringLiteral("Track Control Line (") + controlLine + QStringLiteral(") not found."));
        } else {
            t.ControlLine = controlLine;
            t.StartLine = controlLine;
            changed = true;
            // The line's distance in metres, rounded, also serves as its point index.
            const double d = t.TimeLines[index].LapDistance;
            const int s = FloatToInt32(d);
            const int n = int(TrackPoints.size());
            // With 5000 points and a shift of 300 this gives 4700. A line beyond the end of the
            // list makes it negative, and n is added until it is not; the test for n > 0 keeps an
            // empty list from looping forever.
            GpsReferenceIndex = n - s;
            while (GpsReferenceIndex < 0 && n > 0)
                GpsReferenceIndex += n;
            TrackPoints = rotated(TrackPoints, s);
            for (TTrackArray& p : TrackPoints) {
                // On a 5000 m track with the new line at 300 m, a point at 250 m becomes -50 and
                // then 4950.
                p.LapDistance -= d;
                if (p.LapDistance < 0)
                    p.LapDistance += t.TrackLengthMeters;
            }
        }
    }
    if (pitControlLine != t.PitControlLine) {
        const int32_t index = GetTimeLineIndex(pitControlLine, false);
        if (index >= 0) {
            t.PitControlLine = pitControlLine;
            changed = true;
            PitLanePoints = rotated(PitLanePoints, FloatToInt32(t.TimeLines[index].LapDistance));
            for (size_t i = 0; i < PitLanePoints.size(); ++i) {
                if (TrackPoints.empty())
                    break;
                // Pit points take the distance of the track point with the same index, or of the
                // last one when the track list is shorter. This must follow the rotation of
                // TrackPoints, so that the pit lane gets distances from the new control line.
                double d = (i < TrackPoints.size() ? TrackPoints[i] : TrackPoints.back()).LapDistance;
                if (d < 0)
                    d += t.TrackLengthMeters;
                PitLanePoints[i].LapDistance = d;
            }
        }
    }
    if (changed) {
        // The stored distances still count from the old control line. They can be dropped only
        // here, since both moves above read them.
        t.TimeLines.reset();
        QThread::msleep(1);
    }
    // Runs even when neither control line changed.
    UpdateSectionTimesQuietly();
    t.TrackRecordText = QStringLiteral("X");
}
