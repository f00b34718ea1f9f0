// The map's custom labels (add, clear, edit, font, delete, GPS location),
// dragging a custom or section label and the flag pictures, and the picture
// under the track. Label positions are kept in track units in the track INI.

#include "trackmap/CarTracker.h"

#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageView.h"
#include "trackmap/TrackIni.h"
#include "util/IniFile.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// A count typed by the user never makes more labels than the track INI keeps.
constexpr int kMaxCustomLabels = 1000;

// Packs the style into the bits that TLabelLocations::FontStyle documents: a bold italic font
// gives 1 | 2 = 3. CustomLabelFont unpacks the same bits, so the two must change together.
int styleOf(const QFont& font)
{
    return (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0);
}

// The result is in the parent's coordinates, because x() and y() are relative to the parent; for a
// label on the map these are the pixels that ScreenToTrack takes. The halves are whole-number
// divisions, so a 41 pixel wide label counts 20.
QPoint centreOf(const QWidget* w)
{
    return QPoint(w->x() + w->width() / 2, w->y() + w->height() / 2);
}

} // namespace

// Marks the label as having its own font, so from here on CustomLabelFont no longer gives it the
// fallback. The colour is a separate argument because a QFont carries none.
void SetLabelFont(TLabelLocations& l, const QFont& font, TColor color)
{
    l.HasFont = true;
    l.FontName = font.family();
    l.FontSize = font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pointSizeF()));
    l.FontColor = color;
    l.FontStyle = styleOf(font);
}

// The reverse of SetLabelFont, without the colour. A label that never got its own font follows the
// fallback, so a change of the common font reaches it.
QFont CustomLabelFont(const TLabelLocations& l, const QFont& fallback)
{
    if (!l.HasFont)
        return fallback;
    QFont font(l.FontName);
    // Qt takes only point sizes above 0, so a stored size of 0 or less becomes 1.
    font.setPointSize(std::max(l.FontSize, 1));
    font.setBold(l.FontStyle & 1);
    font.setItalic(l.FontStyle & 2);
    font.setUnderline(l.FontStyle & 4);
    font.setStrikeOut(l.FontStyle & 8);
    return font;
}

// ---- custom labels ------------------------------------------------------------------

void TfrmCarTracker::appendCustomLabels(int count)
{
    // The list grows inside the loop, so the numbers run on: with 2 labels present and a count of
    // 3, the user is asked for labels 3, 4 and 5, each with its number as the proposed caption.
    for (int k = 0; k < count; ++k) {
        TLabelLocations l;
        const QString number = QString::number(View.CustomLabels.size() + 1);
        l.Caption = MapInputText(QStringLiteral("Custom Label ") + number, QStringLiteral("Label"), number);
        // The label gets a copy of the common font as it is now and so keeps it when the common
        // font changes later. X and Y stay 0, the origin of the track units, until the label is
        // placed.
        SetLabelFont(l, Style.CustomFont.Font, Style.CustomFont.Color);
        View.CustomLabels.push_back(l);
    }
}

void TfrmCarTracker::addCustomLabel()
{
    const QString answer =
        MapInputText(QStringLiteral("Add Custom Labels"),
                     QStringLiteral("Number of labels to add (%1+)").arg(View.CustomLabels.size()), QStringLiteral("1"));
    bool ok = false;
    int count = answer.trimmed().toInt(&ok);
    // An answer that is no whole number, an empty one included, adds one label, as the proposed
    // answer does.
    if (!ok)
        count = 1;
    // Holds the total at kMaxCustomLabels: with 998 labels present, an answer of 5 becomes 2. The
    // inner max keeps the upper bound at 0 or more, which std::clamp needs because its bounds must
    // not cross. A negative answer adds none.
    count = std::clamp(count, 0, std::max(kMaxCustomLabels - int(View.CustomLabels.size()), 0));
    appendCustomLabels(count);
    FormResize();
}

// Works on two parallel lists, the label controls and the label data, and brings both down to one
// count. Yes leaves that count at 0; No asks for it, and then the list may also grow.
void TfrmCarTracker::ClearCustomLabels()
{
    int count = 0;
    if (!lv::ConfirmYesNo(QStringLiteral("Clear all custom labels? This will delete all custom labels. No to change the number "
                                         "of custom labels without deleting all existing labels."))) {
        const int current = int(CustomLabelControls.size());
        const QString answer = MapInputText(QStringLiteral("Set Number of Custom Labels"),
                                            QStringLiteral("Enter number of custom labels"), QString::number(current));
        bool ok = false;
        count = answer.trimmed().toInt(&ok);
        // An unreadable answer keeps the present number rather than falling to 0, which would
        // delete every label.
        if (!ok)
            count = current;
        count = std::clamp(count, 0, kMaxCustomLabels);
    }
    // Controls go from the back, so those that remain keep the index they share with their label
    // data.
    while (CustomLabelControls.size() > size_t(count)) {
        delete CustomLabelControls.back();
        CustomLabelControls.pop_back();
    }
    // The selected label may be one of the controls just deleted, so the pointer is dropped before
    // anything can use it.
    SelectedLabel = nullptr;
    // Growing comes first, because appendCustomLabels asks for captions and sets fonts, while
    // resize alone would add blank labels. From 3 labels to 5, two are appended and resize changes
    // nothing; from 3 to 1, only resize acts.
    if (size_t(count) > View.CustomLabels.size())
        appendCustomLabels(count - int(View.CustomLabels.size()));
    View.CustomLabels.resize(size_t(count));
    SaveTrackIni();
    FormResize();
}

// SelectedLabelIndex can outlast its label, for instance when ClearCustomLabels shortens the list,
// so the menu actions on a single label ask here before they index the list. -1 stands for no
// selection.
bool TfrmCarTracker::validCustomLabel() const
{
    return SelectedLabelIndex >= 0 && size_t(SelectedLabelIndex) < View.CustomLabels.size();
}

// The controls are counted on their own, not by the label data, so a valid label can be without a
// control. Callers must expect nullptr.
QLabel* TfrmCarTracker::customLabelControl(int index) const
{
    return index >= 0 && size_t(index) < CustomLabelControls.size() ? CustomLabelControls[size_t(index)] : nullptr;
}

void TfrmCarTracker::EditCustomLabel()
{
    if (!validCustomLabel())
        return;
    TLabelLocations& l = View.CustomLabels[size_t(SelectedLabelIndex)];
    l.Caption = MapInputText(QStringLiteral("Custom Label %1").arg(SelectedLabelIndex + 1), QStringLiteral("Label"), l.Caption);
    // The caption is kept in the label data whether or not a control shows it; the control is only
    // brought into line.
    if (QLabel* control = customLabelControl(SelectedLabelIndex))
        control->setText(l.Caption);
    FormResize();
}

void TfrmCarTracker::SetIndividualCustomFont()
{
    if (!validCustomLabel())
        return;
    TLabelLocations& l = View.CustomLabels[size_t(SelectedLabelIndex)];
    QLabel* control = customLabelControl(SelectedLabelIndex);
    // The dialog starts from the font on screen when there is a control, else from the stored one.
    // Without a choice nothing changes.
    const std::optional<QFont> chosen = MapFont(control ? control->font() : CustomLabelFont(l, Style.CustomFont.Font));
    if (!chosen)
        return;
    if (control)
        control->setFont(*chosen);
    // The font dialog returns no colour, so the label's own is passed back in.
    SetLabelFont(l, *chosen, l.FontColor);
    RedrawTrack = true;
    DrawTrackMap();
}

void TfrmCarTracker::DeleteCustomLabel()
{
    if (!validCustomLabel())
        return;
    // Later labels move down by one: after label 1 of 0 to 3 is erased, the former 2 and 3 are 1
    // and 2. The selection is therefore cleared, or a second delete would take the label that
    // moved into the gap.
    View.CustomLabels.erase(View.CustomLabels.begin() + SelectedLabelIndex);
    SelectedLabel = nullptr;
    SelectedLabelIndex = -1;
    FormResize();
}

// Reads the label's position as longitude and latitude, lets the user change both, and moves the
// label to the result. The sums are linear offsets from one outline point whose GPS position is
// known, so they need a valid reference index and scales other than 0, by which they divide.
void TfrmCarTracker::mnuGPSLocationClick()
{
    if (!validCustomLabel() || GpsReferenceIndex < 0 || size_t(GpsReferenceIndex) >= View.TrackScreenPoints.size())
        return;
    QLabel* control = customLabelControl(SelectedLabelIndex);
    if (!control || View.Scale == 0 || GpsLongitudeScale == 0 || GpsLatitudeScale == 0)
        return;
    const QPoint c = centreOf(control);
    const QPoint r = View.TrackScreenPoints[size_t(GpsReferenceIndex)];
    // Track units per degree times pixels per track unit gives pixels per degree, so both
    // directions of the conversion can work on screen pixels.
    const double lonScale = GpsLongitudeScale * View.Scale;
    const double latScale = GpsLatitudeScale * View.Scale;
    // With the reference at x = 400, the label centre at 450 and 10000 pixels per degree, the
    // longitude is the reference's plus 50 / 10000 = 0.005. Latitude is subtracted because screen
    // y grows downwards while latitude grows northwards.
    double longitude = GpsSFLongitude + (c.x() - r.x()) / lonScale;
    double latitude = GpsSFLatitude - (c.y() - r.y()) / latScale;
    const QString title = QStringLiteral("Label GPS Location");
    lv::IniFile::parseFloat(
        MapInputText(title, QStringLiteral("Enter GPS Longitude"), QString::number(longitude, 'f', 10)).trimmed(), longitude);
    lv::IniFile::parseFloat(
        MapInputText(title, QStringLiteral("Enter GPS Latitude"), QString::number(latitude, 'f', 10)).trimmed(), latitude);
    // The same two formulas solved for the pixel, with the fraction cut off: an offset of 50.7
    // pixels becomes 50.
    const QPoint screen(int(std::trunc((longitude - GpsSFLongitude) * lonScale)) + r.x(),
                        int(std::trunc((GpsSFLatitude - latitude) * latScale)) + r.y());
    // Stored in track units, the position stays with the track when the map is scaled, turned or
    // moved.
    const QPoint track = View.ScreenToTrack(screen);
    TLabelLocations& l = View.CustomLabels[size_t(SelectedLabelIndex)];
    l.X = track.x();
    l.Y = track.y();
    // The computed pixel is the label's centre, while move() takes the top-left corner.
    control->move(screen.x() - control->width() / 2, screen.y() - control->height() / 2);
    FormResize();
    SaveTrackIni();
}

// ---- dragging labels and flag pictures ------------------------------------------------

void TfrmCarTracker::SelectLabel(QLabel* label, Qt::MouseButton, Qt::KeyboardModifiers keys, QPoint at)
{
    if (keys & Qt::ControlModifier) {
        // Ctrl turns the map through the label: the press is the map's.
        const QPoint onImage = label->mapToParent(at);
        MouseDownX = onImage.x();
        MouseDownY = onImage.y();
        // SelectedLabel is not set here, so labelEvent passes the following moves and the release
        // to the map instead of dragging the label.
        return;
    }
    SelectedLabel = label;
    SelectedLabelIndex = label->property("Tag").toInt();
    // The grip: where inside the label it was pressed. MoveLabel keeps this point under the mouse.
    LabelDragX = at.x();
    LabelDragY = at.y();
}

// The mouse position is relative to the label, so its distance from the grip is the step still to
// go. Gripped at x = 10 with the mouse now at 14, the label moves 4 to the right, which puts the
// mouse at 10 within it again.
void TfrmCarTracker::MoveLabel(QLabel* label, QPoint at)
{
    if (SelectedLabel != label)
        return;
    label->move(label->x() + at.x() - LabelDragX, label->y() + at.y() - LabelDragY);
}

// Ends the drag and stores the label's centre, not its corner, in track units. A press and release
// without a move stores the position as well.
void TfrmCarTracker::ReleaseLabel(QLabel* label)
{
    if (SelectedLabel != label)
        return;
    const QPoint track = View.ScreenToTrack(centreOf(label));
    const int index = label->property("Tag").toInt();
    // Custom and section labels both carry an index in "Tag", each into its own list; only the
    // object name tells which list is meant.
    if (label->objectName().contains(QLatin1String("CustomLabel_"))) {
        if (index >= 0 && size_t(index) < View.CustomLabels.size()) {
            View.CustomLabels[size_t(index)].X = track.x();
            View.CustomLabels[size_t(index)].Y = track.y();
        }
    } else if (LiveTrackData.Sections.isValidIndex(index)) {
        LiveTrackData.Sections[index].X = track.x();
        LiveTrackData.Sections[index].Y = track.y();
    }
    // The drag ends before FormResize lays the map out again, so no later mouse move can still
    // reach this label.
    SelectedLabel = nullptr;
    FormResize();
    SaveTrackIni();
}

void TfrmCarTracker::FlagMouseDown(QPoint at)
{
    FlagDragX = at.x();
    FlagDragY = at.y();
}

void TfrmCarTracker::FlagMouseMove(QLabel* flag, QPoint at)
{
    // -1 in both fields means that no flag is being dragged; FlagMouseUp restores that state.
    if (FlagDragX == -1 && FlagDragY == -1)
        return;
    flag->move(flag->x() + at.x() - FlagDragX, flag->y() + at.y() - FlagDragY);
}

void TfrmCarTracker::FlagMouseUp()
{
    FlagDragX = -1;
    FlagDragY = -1;
}

// Decides whether a mouse event belongs to the label or to the map beneath it, and returns whether
// it was handled. The state left by the press decides for the moves and the release: SelectedLabel
// for a drag, MouseDownX and MouseDownY for a turn of the map.
bool TfrmCarTracker::labelEvent(QLabel* label, QEvent* event)
{
    const auto* e = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (e->button() == Qt::RightButton) {
            // A right press only notes which label the menu will act on. SelectedLabel stays as it
            // is, so no drag begins.
            SelectedLabelIndex = label->property("Tag").toInt();
            return false;
        }
        SelectLabel(label, e->button(), e->modifiers(), e->position().toPoint());
        return true;
    case QEvent::MouseMove:
        if (SelectedLabel == label)
            MoveLabel(label, e->position().toPoint());
        else if (MouseDownX != -1 || MouseDownY != -1)
            MouseMove(e->modifiers(), label->mapToParent(e->position().toPoint()));
        return true;
    case QEvent::MouseButtonRelease:
        if (SelectedLabel == label)
            ReleaseLabel(label);
        else if (MouseDownX != -1 || MouseDownY != -1)
            MouseUp(e->modifiers(), label->mapToParent(e->position().toPoint()));
        return true;
    case QEvent::ContextMenu:
        if (!label->objectName().contains(QLatin1String("CustomLabel_")))
            return false;
        // Noted again, so that the menu has its label even when no right press came first.
        SelectedLabelIndex = label->property("Tag").toInt();
        mnuCustomLabel->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

bool TfrmCarTracker::flagEvent(QLabel* flag, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The type is checked before the cast, because only these three events are mouse events.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* e = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        if (e->button() != Qt::LeftButton)
            return false;
        FlagMouseDown(e->position().toPoint());
        return true;
    case QEvent::MouseMove:
        FlagMouseMove(flag, e->position().toPoint());
        // Moves without a drag are reported as not handled, so they remain available to others.
        return FlagDragX != -1 || FlagDragY != -1;
    case QEvent::MouseButtonRelease:
        if (FlagDragX == -1 && FlagDragY == -1)
            return false;
        FlagMouseUp();
        return true;
    default:
        return false;
    }
}

// ---- background picture ------------------------------------------------------------------

void TfrmCarTracker::SetBackgroundImage()
{
    lv::IniFile ini(ProgramSettingsFile());
    const QString key = QStringLiteral("BackgroundImage");
    const QString current = ini.readString(QStringLiteral("TrackMap"), key);
    // The dialog opens in the folder of the present picture, or in MapPath when none is set.
    const QString folder = current.isEmpty() ? MapPath : QFileInfo(current).absolutePath();
    const std::optional<QString> chosen =
        MapOpenFile(QStringLiteral("Image"), QStringLiteral("Image Files|*.bmp;*.jpg;*.gif|All Files|*.*"), folder, current);
    if (chosen && QFileInfo::exists(*chosen)) {
        const QImage picture(*chosen);
        if (picture.isNull()) {
            // The picture shown, and the file the settings name, stay.
            lv::ShowMessage(QStringLiteral("Error opening Background Image:") + *chosen
                                + QStringLiteral(". Please check file and file format."),
                            lv::MessageKind::Error);
        } else {
            Style.BackgroundBitmap = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            BackgroundImageFile = *chosen;
            // The setting is written only after the picture has loaded, so it never names a file
            // that failed here.
            ini.writeString(QStringLiteral("TrackMap"), key, *chosen);
            RedrawTrack = true;
            DrawTrackMap();
        }
    }
    ini.updateFile();
}

void TfrmCarTracker::ClearBackgroundImage()
{
    lv::IniFile ini(ProgramSettingsFile());
    ini.deleteKey(QStringLiteral("TrackMap"), QStringLiteral("BackgroundImage"));
    Style.BackgroundBitmap = QImage();
    BackgroundImageFile.clear();
    RedrawTrack = true;
    DrawTrackMap();
    ini.updateFile();
}
