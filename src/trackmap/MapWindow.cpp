// The map window's shell: its settings (read from "TrackMap" and its own
// section, written in a fixed order), the extra map windows, moving the
// primary map between the main window's panel and its own window, docking,
// the mouse and keys on the map image, cursor hiding and the window commands
// of its menu (refresh interval, transparency, image, clipboard, legend).

#include "trackmap/CarTracker.h"

#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Panel.h"
#include "platform/ui/WindowHelpers.h"
#include "trackmap/TrackIni.h"
#include "util/DateTime.h"
#include "util/Geometry.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The section of the primary map's settings. Extra windows read it too, as the ground their own
// section is laid over.
const QString kTrackMap = QStringLiteral("TrackMap");

// A font sized in pixels has no point size: both Qt calls then give -1, and so does this. readFont
// sets only sizes above 0, so such a value leaves the font's size alone.
int fontPoints(const QFont& font)
{
    return font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pointSizeF()));
}

// One bit for each property, taken apart again in readFont: bold and underline give 1 + 4 = 5.
int styleCode(const QFont& font)
{
    return (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0);
}

// A font as four keys: <prefix>FontName, …Size, …Color, …Style; missing keys keep the font's own.
void readFont(const lv::IniFile& ini, const QString& section, const QString& prefix, TMapFont& font)
{
    const QString name = ini.readString(section, prefix + QStringLiteral("FontName"), font.Font.family());
    const int size = ini.readInteger(section, prefix + QStringLiteral("FontSize"), fontPoints(font.Font));
    font.Color = ini.readInteger(section, prefix + QStringLiteral("FontColor"), font.Color);
    const int style = ini.readInteger(section, prefix + QStringLiteral("FontStyle"), styleCode(font.Font));
    font.Font.setFamily(name);
    if (size > 0)
        font.Font.setPointSize(size);
    font.Font.setBold(style & 1);
    font.Font.setItalic(style & 2);
    font.Font.setUnderline(style & 4);
    font.Font.setStrikeOut(style & 8);
}

// Counterpart of readFont: keys and style bits must stay the same in both, or a saved font does
// not come back.
void writeFont(lv::IniFile& ini, const QString& section, const QString& prefix, const TMapFont& font)
{
    ini.writeString(section, prefix + QStringLiteral("FontName"), font.Font.family());
    ini.writeInteger(section, prefix + QStringLiteral("FontSize"), fontPoints(font.Font));
    ini.writeInteger(section, prefix + QStringLiteral("FontColor"), font.Color);
    ini.writeInteger(section, prefix + QStringLiteral("FontStyle"), styleCode(font.Font));
}

QPoint eventPoint(const QMouseEvent* e)
{
    return e->position().toPoint();
}

void setItemVisible(const char* name, bool visible)
{
    // Does nothing without a main window or without an item of that name, so callers need no
    // check.
    if (Shell()) {
        if (QAction* a = Shell()->MenuItem(QString::fromLatin1(name)))
            a->setVisible(visible);
    }
}

// The clock windows in front of a map that stays on top.
void BringLinkedWindowsToFront()
{
    // The list holds guarded pointers: a clock that was deleted reads as null and is passed over.
    for (const QPointer<QWidget>& clock : std::as_const(WindowsOf(QStringLiteral("Clock")))) {
        if (clock && clock->isVisible())
            clock->raise();
    }
}

} // namespace

// ---- settings ----------------------------------------------------------------------------------

void TfrmCarTracker::LoadMapSettings(const QString& sectionArg, const QString& settingsFile, lv::IniFile* given, bool loadMap)
{
    // `opened` owns the file only when the caller gave none and keeps it alive to the end of the
    // call. With a given file `settingsFile` is not looked at.
    std::unique_ptr<lv::IniFile> opened;
    lv::IniFile* ini = given;
    if (!ini) {
        opened = std::make_unique<lv::IniFile>(settingsFile.isEmpty() ? ProgramSettingsFile() : settingsFile);
        ini = opened.get();
    }
    const QString own = objectName();
    // While frmCarTracker is still null, a window of that name already counts as the primary one
    // and so gets the primary defaults below.
    const bool primary = IsPrimary() || (own == QLatin1String("frmCarTracker") && !frmCarTracker);
    // This section gives the bounds, menu states and compare cars. The dock place and an extra
    // window's second pass are read from `own` whatever the caller passed.
    const QString section = sectionArg.isEmpty() ? own : sectionArg;

    // Bounds, kept on the desktop.
    const QRect now = lv::normalBounds(this);
    lv::NoteSavedPlace(this, *ini, section);
    const int top = ini->readInteger(section, QStringLiteral("Top"), now.top());
    const int left = ini->readInteger(section, QStringLiteral("Left"), now.left());
    const int width = ini->readInteger(section, QStringLiteral("Width"), now.width());
    const int height = ini->readInteger(section, QStringLiteral("Height"), now.height());
    // Kept also while the window is docked: FloatMap, DockMap and FormShow take the place from
    // here later.
    FloatRect = QRect(left, top, width, height);
    // Without a place of its own the window keeps the first place it is given
    // when shown: it is only sized, as moving it would count as a place.
    m_placed = lv::HasSavedPlace(this);
    if (isWindow() && m_placed)
        lv::placeWindow(this, FloatRect, lv::TDesktopRule::Whole);
    else if (isWindow())
        lv::resizeWindow(this, QSize(std::max(0, width), std::max(0, height)));

    lv::LoadMenuStates(ppmMenu, *ini, section);
    syncViewWithMenu(); // the states are read without running the items' commands
    RegNr1 = ini->readString(section, QStringLiteral("RegNr1"));
    RegNr2 = ini->readString(section, QStringLiteral("RegNr2"));

    const auto readMapPath = [&] {
        MapPath = ini->readString(kTrackMap, QStringLiteral("Path"));
        if (MapPath.isEmpty() || !QFileInfo(MapPath).isDir())
            MapPath = StoredMapPath();
        // File names are appended to MapPath directly, so it must end in a slash: "maps" and
        // "map.csv" would otherwise join to "mapsmap.csv".
        if (!MapPath.isEmpty() && !MapPath.endsWith(QLatin1Char('/')))
            MapPath += QLatin1Char('/');
    };
    readMapPath();

    // The TrackMap pass (table defaults), then an extra window's own pass
    // over it (the value just read as default). Keys marked "TrackMap only"
    // are read in the first pass alone.
    const TColor oldDefaultCarColor = DefaultCarColor;
    // In the first pass a missing key gives the table default, in the second it leaves the field
    // as it is. With CarAlpha=120 in TrackMap an extra window without the key keeps 120, with
    // CarAlpha=200 in its own section it gets 200, and with neither it has 191.
    const auto pass = [&](const QString& sec, bool trackMap) {
        const auto colour = [&](const char* key, TColor& field, TColor def) {
            field = ini->readInteger(sec, QString::fromLatin1(key), trackMap ? def : field);
        };
        const auto integer = [&](const char* key, int& field, int def) {
            field = ini->readInteger(sec, QString::fromLatin1(key), trackMap ? def : field);
        };
        const auto real = [&](const char* key, double& field, double def) {
            field = ini->readFloat(sec, QString::fromLatin1(key), trackMap ? def : field);
        };
        if (trackMap) {
            Style.SmoothFactor = ini->readInteger(sec, QStringLiteral("SmoothFactor"), 10);
            // 10 is the smallest smoothing allowed; lower values are raised to it.
            if (Style.SmoothFactor <= 10)
                Style.SmoothFactor = 10;
        }
        colour("TrackColor", Style.TrackColor, 0xC0C0C0);
        colour("PitColor", PitColor, 0x00A5FF);
        colour("LabelColor", Style.LabelColor, 0x00A5FF);
        // The present colour is the default in both passes, so a file without the key does not
        // change the background.
        colour("BGColor", Style.BGColor, Style.BGColor);
        colour("LeaderColor", LeaderColor, 0x00FF00);
        colour("SlowColor", SlowColor, 0x00FFFF);
        colour("TeamCarColor", TeamCarColor, 0xFF00FF);
        // Falls back to the team car colour read just above, so these two lines must keep their
        // order.
        colour("PostPitCarColor", PostPitCarColor, TeamCarColor);
        // The local starts from the present default, so a second pass without the key hands the
        // same colour back.
        TColor carColor = DefaultCarColor;
        colour("CarColor", carColor, 0x008000);
        DefaultCarColor = carColor;
        if (trackMap)
            colour("AlternateTireColor", AlternateTireColor, 0x0000FF);
        colour("Caution", Style.Caution, 0x00FFFF);
        colour("Top6", Top6, 0x008000);
        colour("NonTop6", NonTop6, 0x00FFFF);
        colour("Bump", Bump, 0x00FF00);
        colour("ProjP1", ProjP1, 0xFFFFFF);
        integer("CarAlpha", CarAlpha, 191);
        // Clamped within each pass, so the second one starts from a valid alpha between 0 and 255.
        CarAlpha = std::clamp(CarAlpha, 0, 255);
        integer("PostPitSize", PostPitSize, 5);
        integer("GapThreshold", GapThreshold, 500);
        if (imgFlag) {
            // The flag's present position is the default: without keys it stays where it is.
            int flagLeft = ini->readInteger(sec, QStringLiteral("FlagLeft"), imgFlag->x());
            int flagTop = ini->readInteger(sec, QStringLiteral("FlagTop"), imgFlag->y());
            imgFlag->move(flagLeft, flagTop);
        }
        integer("EdgeWidth", EdgeWidth, 1);
        integer("GPSSize", GPSSize, 8);
        if (trackMap)
            real("GPSSpeedThreshold", GPSSpeedThreshold, 0);
        // The map, custom-label and temperature fonts from TrackMap only when
        // the window has none yet; the car font every time.
        if (!trackMap || !m_fontsRead) {
            readFont(*ini, sec, QString(), Style.MapFont);
            readFont(*ini, sec, QStringLiteral("Custom"), Style.CustomFont);
            readFont(*ini, sec, QStringLiteral("Temperature"), Style.TemperatureFont);
            setFont(Style.MapFont.Font);
        }
        readFont(*ini, sec, QStringLiteral("Car"), Style.CarFont);
        real("MinSpacing", MinSpacing, 0);
        // The key's spelling belongs to the settings files: with another one a stored value would
        // no longer be found and 1.5 would apply.
        if (trackMap)
            SlowThreshold = ini->readFloat(sec, QStringLiteral("SlowTheshold"), 1.5);
    };
    pass(kTrackMap, true);
    m_fontsRead = true;
    if (!primary)
        pass(own, false);

    // The images and the window take the background colour.
    if (imgWTrack)
        imgWTrack->setPalette(QPalette(QColor::fromRgba(Color32(ColorToRGB(Style.BGColor)))));
    // The window's own image is the starting point; the dock branch below replaces it when the map
    // draws in the main window's panel.
    setMapImage(imgWTrack);

    // The dock place, from the window's own section.
    const bool docked = ini->readBool(own, QStringLiteral("Docked"), primary);
    // Without keys the primary map counts as docked in the main window's panel, while an extra map
    // floats.
    const QString site = ini->readString(own, QStringLiteral("DockSite"), primary ? QStringLiteral("pnlTrackMap") : QString());
    const bool visible = ini->readBool(own, QStringLiteral("Visible"), false);
    // Three outcomes: in the panel site the window hides and draws into the main window's image,
    // in another site it is shown only if the dock place could be restored, and otherwise it
    // floats. "Visible" matters in the floating case alone.
    if (docked) {
        if (site == QLatin1String("pnlTrackMap")) {
            if (Shell()) {
                if (Shell()->MapImage())
                    setMapImage(Shell()->MapImage());
                hide();
            }
        } else if (lv::restoreDockPlace(this, true, site)) {
            show();
        }
    } else {
        FloatMap();
        setVisible(visible);
    }

    // From here on the values come from TrackMap for extra windows as well; their own section is
    // not asked again.
    RefreshInterval = ini->readInteger(kTrackMap, QStringLiteral("RefreshInterval"), RefreshInterval);
    // A timer cannot run at zero or less, so such a value becomes 100 ms.
    if (RefreshInterval < 1)
        RefreshInterval = 100;
    PiOffset = ini->readFloat(kTrackMap, QStringLiteral("PiOffset"), PiOffset);
    View.Angle = ini->readFloat(kTrackMap, QStringLiteral("Angle"), View.Angle);
    if (MapPath.isEmpty())
        readMapPath();

    // The name is shared by the map windows, so it is read only while none is set.
    // WriteMapSettings stores it without its folder: a name like "oval.csv" that is not found as
    // it stands is looked for in MapPath.
    if (TrackMapFileName.isEmpty()) {
        TrackMapFileName = ini->readString(kTrackMap, QStringLiteral("filename"), QStringLiteral("map.csv"));
        if (!QFileInfo::exists(TrackMapFileName))
            TrackMapFileName = MapPath + QFileInfo(TrackMapFileName).fileName();
    }
    // Only the primary map loads the outline, and not again when the same file is already open and
    // has points, since loading also resets the track definition.
    if (IsPrimary() && loadMap && (OpenDialogFileName != TrackMapFileName || TrackPoints.empty()))
        LoadTrackMapFile(TrackMapFileName);
    // Taken after the load. FormShow compares the two names and loads the file again when they
    // differ.
    OpenDialogFileName = TrackMapFileName;

    mnuHidePitCars->setChecked(ini->readBool(kTrackMap, QStringLiteral("HidePitCars"), false));
    CautionSpeed = ini->readFloat(kTrackMap, QStringLiteral("CautionSpeed"), 50.0);
    // Zero counts as not set, here and for the track width below.
    if (CautionSpeed == 0)
        CautionSpeed = 50.0;
    Style.TrackWidth = ini->readInteger(kTrackMap, QStringLiteral("TrackWidth"), 5);
    if (Style.TrackWidth == 0)
        Style.TrackWidth = 5;
    // The flag shows only when it is enabled and already has a picture; an empty label would lie
    // over the map.
    if (imgFlag)
        imgFlag->setVisible(View.EnableTrackStatusFlag && !imgFlag->pixmap().isNull());

    BackgroundImageFile = ini->readString(kTrackMap, QStringLiteral("BackgroundImage"));
    // If the file is missing or is not a readable picture, the background already in use stays.
    if (!BackgroundImageFile.isEmpty() && QFileInfo::exists(BackgroundImageFile)) {
        QImage picture(BackgroundImageFile);
        if (!picture.isNull())
            Style.BackgroundBitmap = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    SpeedTrapLines = ini->readString(kTrackMap, QStringLiteral("TowTimeLines"), SpeedTrapLines);

    if (txtCarsInPit) {
        txtCarsInPit->setFont(Style.CarFont.Font);
        QPalette p = txtCarsInPit->palette();
        p.setColor(QPalette::Window, QColor::fromRgba(Color32(ColorToRGB(PitColor))));
        p.setColor(QPalette::WindowText, QColor::fromRgba(Color32(ContrastTextColor(PitColor, Style.CarFont.Color))));
        txtCarsInPit->setPalette(p);
    }
    // Cars that still have the old default follow the new one; a car with another colour keeps it.
    // The old value had to be saved before the passes, because they overwrite DefaultCarColor.
    if (DefaultCarColor != oldDefaultCarColor) {
        for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
            if (LiveCompetitors[i].CarColor == oldDefaultCarColor)
                LiveCompetitors[i].CarColor = DefaultCarColor;
        }
    }
    mnuRefreshInterval->setText(QStringLiteral("Refresh (%1 ms)").arg(RefreshInterval));
    // Comes after the menu states were loaded, so that it works on the values just read.
    applyItemVisibility();
    RedrawTrack = true;
}

void TfrmCarTracker::WriteMapSettings(lv::IniFile& ini)
{
    // No frames are drawn while the settings are written. The last line starts the timer again,
    // whether or not it ran before, so a return added in between would leave the map standing
    // still.
    DisplayTimer->setEnabled(false);
    const QString own = objectName();
    const bool primary = IsPrimary();
    // Clearing the section drops keys that no longer apply, such as a DockSite from an earlier
    // docking or a Top and Left that are not written this time. The primary map's TrackMap section
    // is not cleared, so keys that are only read, such as BackgroundImage, survive there.
    if (ini.sectionExists(own))
        ini.eraseSection(own);

    // Where the window is.
    if (parentWidget()) {
        ini.writeBool(own, QStringLiteral("Docked"), true);
        // Only a fallback for the name: a dock site that holds the window is preferred below.
        const QWidget* page = parentWidget()->parentWidget();
        // A tab page sits in the tab widget's stack: the page control is the stack's parent.
        if (page && !lv::DockSite::ofWidget(page) && page->parentWidget())
            page = page->parentWidget();
        const lv::DockSite* site = lv::DockSite::holding(this);
        ini.writeString(own, QStringLiteral("DockSite"), site ? site->name() : (page ? page->objectName() : QString()));
    } else if (MapImage == imgWTrack) {
        // No DockSite is written here; LoadMapSettings asks for the site only when the window is
        // docked.
        ini.writeBool(own, QStringLiteral("Docked"), false);
    } else {
        // The window has no parent, yet the map draws into another image than its own: it sits in
        // the main window's panel, which counts as docked.
        ini.writeBool(own, QStringLiteral("Docked"), true);
        ini.writeString(own, QStringLiteral("DockSite"), QStringLiteral("pnlTrackMap"));
    }
    // A docked window's geometry is relative to its host, so the last floating rectangle is saved
    // instead.
    const QRect bounds = isWindow() ? lv::normalBounds(this) : FloatRect;
    // isHidden and not isVisible: a map on a tab page in the background was not hidden itself and
    // must come back.
    ini.writeBool(own, QStringLiteral("Visible"), !isHidden());
    // A map that never stood on its own (docked since the first start) has no
    // place yet, only the corner a window never shown reports: it writes
    // none, so its first "UnDock" gets a first place as any new window does.
    if (m_placed || m_floated) {
        ini.writeInteger(own, QStringLiteral("Top"), bounds.top());
        ini.writeInteger(own, QStringLiteral("Left"), bounds.left());
    }
    ini.writeInteger(own, QStringLiteral("Width"), bounds.width());
    ini.writeInteger(own, QStringLiteral("Height"), bounds.height());

    // The primary map's values go to TrackMap, an extra map's to the section of its own name. The
    // window's place above and the menu states below go to `own` in both cases.
    const QString s = primary ? kTrackMap : own;
    writeFont(ini, s, QString(), Style.MapFont);
    writeFont(ini, s, QStringLiteral("Car"), Style.CarFont);
    writeFont(ini, s, QStringLiteral("Custom"), Style.CustomFont);
    writeFont(ini, s, QStringLiteral("Temperature"), Style.TemperatureFont);
    ini.writeFloat(s, QStringLiteral("MinSpacing"), MinSpacing);
    ini.writeInteger(s, QStringLiteral("RefreshInterval"), RefreshInterval);
    ini.writeFloat(s, QStringLiteral("PiOffset"), PiOffset);
    ini.writeFloat(s, QStringLiteral("Angle"), View.Angle);
    if (primary) {
        // Folder and file name are stored apart, so a moved map folder needs only a new Path.
        ini.writeString(s, QStringLiteral("Path"), MapPath);
        ini.writeString(s, QStringLiteral("filename"), QFileInfo(TrackMapFileName).fileName());
    }
    ini.writeInteger(s, QStringLiteral("TrackWidth"), Style.TrackWidth);
    ini.writeInteger(s, QStringLiteral("EdgeWidth"), EdgeWidth);
    ini.writeInteger(s, QStringLiteral("PostPitSize"), PostPitSize);
    ini.writeBool(s, QStringLiteral("Spacing"), mnuSpacing->isChecked());
    ini.writeBool(s, QStringLiteral("HidePitCars"), mnuHidePitCars->isChecked());
    ini.writeFloat(s, QStringLiteral("CautionSpeed"), CautionSpeed);
    ini.writeInteger(s, QStringLiteral("TrackColor"), Style.TrackColor);
    ini.writeInteger(s, QStringLiteral("PitColor"), PitColor);
    ini.writeInteger(s, QStringLiteral("LabelColor"), Style.LabelColor);
    ini.writeInteger(s, QStringLiteral("BGColor"), Style.BGColor);
    ini.writeInteger(s, QStringLiteral("LeaderColor"), LeaderColor);
    ini.writeInteger(s, QStringLiteral("SlowColor"), SlowColor);
    ini.writeInteger(s, QStringLiteral("TeamCarColor"), TeamCarColor);
    ini.writeInteger(s, QStringLiteral("PostPitCarColor"), PostPitCarColor);
    ini.writeInteger(s, QStringLiteral("CarColor"), DefaultCarColor);
    if (primary)
        ini.writeInteger(s, QStringLiteral("AlternateTireColor"), AlternateTireColor);
    ini.writeInteger(s, QStringLiteral("Caution"), Style.Caution);
    ini.writeString(s, QStringLiteral("TowTimeLines"), SpeedTrapLines);
    ini.writeInteger(s, QStringLiteral("Top6"), Top6);
    ini.writeInteger(s, QStringLiteral("NonTop6"), NonTop6);
    ini.writeInteger(s, QStringLiteral("Bump"), Bump);
    ini.writeInteger(s, QStringLiteral("ProjP1"), ProjP1);
    ini.writeInteger(s, QStringLiteral("GapThreshold"), GapThreshold);
    if (imgFlag) {
        ini.writeInteger(s, QStringLiteral("FlagLeft"), imgFlag->x());
        ini.writeInteger(s, QStringLiteral("FlagTop"), imgFlag->y());
    }
    ini.writeString(s, QStringLiteral("RegNr1"), RegNr1);
    ini.writeString(s, QStringLiteral("RegNr2"), RegNr2);
    ini.writeInteger(s, QStringLiteral("SmoothFactor"), Style.SmoothFactor);
    ini.writeInteger(s, QStringLiteral("CarAlpha"), CarAlpha);
    ini.writeInteger(s, QStringLiteral("GPSSize"), GPSSize);
    if (primary)
        ini.writeFloat(s, QStringLiteral("GPSSpeedThreshold"), GPSSpeedThreshold);

    lv::SaveMenuStatesToIniFile(ppmMenu, ini, own);
    ini.updateFile();
    DisplayTimer->setEnabled(true);
}

void TfrmCarTracker::SaveSettings(lv::IniFile* given)
{
    SaveTrackIni(); // a failure leaves the settings to be written all the same
    if (given) {
        WriteMapSettings(*given);
    } else {
        lv::IniFile ini(ProgramSettingsFile());
        WriteMapSettings(ini);
    }
    // The default car colour is also kept outside the map settings, in a file of its own.
    // ProgramFolder is joined directly and must end in a separator.
    lv::IniFile colours(ProgramFolder + QStringLiteral("CarColors.ini"));
    colours.writeInteger(QStringLiteral("default"), QStringLiteral("CarColor"), DefaultCarColor);
    colours.writeInteger(QStringLiteral("default"), QStringLiteral("PenColor"), 0);
    colours.updateFile();
}

void TfrmCarTracker::mnuLoadSettingsClick()
{
    const std::optional<QString> chosen = MapOpenFile(QStringLiteral("Load Settings"),
                                                      QStringLiteral("Template File|*.ini|All Files|*.*"),
                                                      QFileInfo(ProgramSettingsFile()).absolutePath(), ProgramSettingsFile());
    if (chosen) {
        // A file with no section the map reads would put every setting back
        // to its default: such a file is refused and the map keeps its own.
        lv::IniFile ini(*chosen);
        // One of the two sections is enough, because LoadMapSettings reads both and fills the rest
        // with defaults.
        if (ini.sectionExists(QStringLiteral("TrackMap")) || ini.sectionExists(objectName())) {
            LoadMapSettings(QString(), *chosen, &ini);
            // Loading sets RefreshInterval but leaves the timer alone; this call hands the new
            // interval to it without asking.
            mnuRefreshIntervalClick(false);
        } else {
            lv::ShowMessage(QStringLiteral("No map settings in ") + *chosen + QStringLiteral(". The map keeps its settings."),
                            lv::MessageKind::Error);
        }
    }
    OpenDialogFileName = TrackMapFileName;
}

void TfrmCarTracker::mnuRefreshIntervalClick(bool ask)
{
    // Without `ask` the value already in RefreshInterval is checked, shown and given to the timer.
    if (ask) {
        const QString answer = MapInputText(QStringLiteral("Refresh Rate"), QStringLiteral("Refresh Rate (ms)"),
                                            QString::number(RefreshInterval));
        bool ok = false;
        const int value = answer.trimmed().toInt(&ok);
        // Only whole numbers are taken: "250" passes, "2.5" is refused and the present interval
        // stays.
        if (!ok) {
            lv::ShowMessage(QStringLiteral("'") + answer + QStringLiteral("' is not a valid integer value"),
                            lv::MessageKind::Error);
            return;
        }
        RefreshInterval = value;
    }
    // No frame timer of a millisecond: what the resize makes of such a value, at once.
    if (RefreshInterval < 1)
        RefreshInterval = 100;
    mnuRefreshInterval->setText(QStringLiteral("Refresh (%1 ms)").arg(RefreshInterval));
    DisplayTimer->setInterval(quint32(RefreshInterval));
}

void TfrmCarTracker::mnuTransparencyClick()
{
    // The stored alpha of 0 to 255 is offered as a whole percentage, rounded down: 191 shows as
    // 74.
    const QString answer = MapInputText(QStringLiteral("Set Transparency"), QStringLiteral("Transparency (0..100%)"),
                                        QString::number(AlphaBlendValue * 100 / 255));
    double percent = 0;
    if (!lv::IniFile::parseFloat(answer.trimmed(), percent))
        return;
    // 50 percent make 127.5, which rounds to 128 and is offered as 50 the next time.
    AlphaBlendValue = int(std::lround(percent * 255 / 100));
    // 0 and 255 both switch blending off, so entering 0 shows the window fully opaque instead of
    // making it vanish.
    const bool blend = AlphaBlendValue != 255 && AlphaBlendValue != 0;
    // An entry beyond the range is limited only here: 150 percent store 383 and still give full
    // opacity.
    setWindowOpacity(blend ? std::clamp(AlphaBlendValue, 0, 255) / 255.0 : 1.0);
}

void TfrmCarTracker::mnuSaveBitmapClick()
{
    const std::optional<QString> chosen =
        MapSaveFile(QStringLiteral("Save"), QStringLiteral("Bitmap|*.bmp;*.png|All Files|*.*"), QStringLiteral("bmp"));
    if (!chosen || !MapImage)
        return;
    QString name = *chosen;
    // A name without a suffix gets .bmp, which matches the format chosen for it below.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".bmp");
    // The map's current drawing surface, so this also works while the map is drawn in the main
    // window's panel.
    const QImage& picture = MapImage->bitmap();
    // Only .png in the name selects PNG; other names are written as BMP whatever their suffix. The
    // conversion to RGB32 leaves the alpha channel out of the PNG.
    if (name.contains(QLatin1String(".png"), Qt::CaseInsensitive))
        picture.convertToFormat(QImage::Format_RGB32).save(name, "PNG");
    else
        picture.save(name, "BMP");
}

void TfrmCarTracker::CopytoClipboard()
{
    // A visible window is copied with the labels lying on it. A hidden one, as when the map draws
    // in the main window, gives only the drawn picture.
    if (isVisible())
        QGuiApplication::clipboard()->setImage(grab().toImage());
    else if (MapImage)
        QGuiApplication::clipboard()->setImage(MapImage->bitmap());
}

void TfrmCarTracker::ShowLegend()
{
    if (QWidget* legend = StartupWindow("frmLegend"))
        legend->show();
}

void TfrmCarTracker::toggleBorders()
{
    ResizePending = true;
    LastResizeTime = DateTimeNow();
    // A docked map has no frame of its own to change, so only the pending resize is noted.
    if (!isWindow())
        return;
    lv::changeWindowFlags(this, windowFlags().setFlag(Qt::FramelessWindowHint, mnuHideBorders->isChecked()));
}

// ---- the window's place ----------------------------------------------------------------------

void TfrmCarTracker::FloatMap()
{
    // A null place is passed when no valid rectangle is known, which leaves the choice of place to
    // floatForm.
    if (parentWidget())
        lv::floatForm(this, FloatRect.isValid() ? &FloatRect : nullptr);
    // Borders and staying on top concern only a window with a frame of its own, so these items
    // come and go with floating.
    mnuHideBorders->setVisible(true);
    mnuStayOnTop->setVisible(true);
}

void TfrmCarTracker::DockMap()
{
    // The main window's panel belongs to the primary map. For an extra map the command can only
    // take a shown, docked window out of its host.
    if (!IsPrimary()) {
        if (parentWidget() && !isHidden())
            FloatMap();
        return;
    }
    // For the primary map the command is a switch: a shown window gives its drawing to the panel,
    // a hidden one is shown floating again.
    if (!isHidden()) {
        // Back into the main window's panel.
        if (parentWidget())
            lv::floatForm(this);
        hide(); // FormHide moves the drawing into the panel
        mnuHideBorders->setVisible(false);
        mnuStayOnTop->setVisible(false);
        if (Shell())
            Shell()->OptionsChanged();
    } else {
        mnuHideBorders->setVisible(true);
        mnuStayOnTop->setVisible(true);
        // The window's own image is set before it is shown, so the first drawing does not go to
        // the panel that is about to disappear.
        setMapImage(imgWTrack);
        // Without a saved place the window is not moved, since moving it would count as a place.
        if (FloatRect.isValid() && m_placed)
            lv::placeWindow(this, FloatRect, lv::TDesktopRule::Whole);
        show(); // FormShow gives the main window the panel's room
        routeMouse(imgWTrack);
    }
    // Both ways change the surface the map is drawn on, so it has to be fitted to the new size.
    FormResize();
}

void TfrmCarTracker::leaveMapPanel()
{
    // The floating map draws itself: the main window's panel would stay an empty grey hole.
    mnuDockMap->setText(QStringLiteral("Dock"));
    if (Shell()) {
        Shell()->MapPanel()->hide();
        setItemVisible("mnuFlipwithTrackMap", false);
    }
}

void TfrmCarTracker::FormShow()
{
    // A window without a parent stands on its own and becomes a place that other windows can dock
    // into.
    if (!parentWidget())
        lv::makeFloatingDockSite(this);
    if (parentWidget()) {
        // Docked: only on the active page of a shown host.
        if (!lv::shownWhereDocked(this))
            return;
    } else if (IsPrimary()) {
        leaveMapPanel(); // shown floating, as a start restores an undocked map
    }
    // Another file may have been named while the window was hidden. The primary map loads it, as
    // the outline is shared by the map windows.
    if (frmCarTracker && OpenDialogFileName != TrackMapFileName)
        frmCarTracker->LoadTrackMapFile(TrackMapFileName);
    setMapImage(imgWTrack);
    RedrawTrack = true;
    LastTrackStatus = QStringLiteral("X");
    LastPitLaneStatus = QLatin1Char('X');
    // Every show puts the window back at its saved place, by the rule on the frame it has then.
    if (isWindow() && m_placed)
        lv::placeWindow(this, QRect(FloatRect.topLeft(), size()), lv::TDesktopRule::Whole);
    // Remembers that the window once stood on its own, which allows WriteMapSettings to save its
    // corner.
    if (isWindow())
        m_floated = true;
    mnuHideInactive->setChecked(HideInactive);
    // One screen point belongs to each track point. A map loaded since the last fit leaves the
    // counts different, and old screen points would no longer match the outline.
    if (View.TrackScreenPoints.size() != TrackPoints.size())
        FitTrackToView();
    FormResize();
}

void TfrmCarTracker::FormHide()
{
    TShell* shell = Shell();
    // Gives the focus back to the main window, but only if that is shown itself.
    if (shell && shell->Window()->isVisible())
        shell->Activate();
    // An extra map simply disappears; only the primary map moves its drawing into the panel.
    if (!IsPrimary() || !shell)
        return;
    // showCursor comes after this switch and so clears the blank cursor from both images.
    setMapImage(shell->MapImage());
    showCursor();
    mnuDockMap->setText(QStringLiteral("Undock"));
    mnuHideBorders->setVisible(false);
    QWidget* panel = shell->MapPanel();
    panel->show();
    setItemVisible("mnuFlipwithTrackMap", true);
    // A panel that was squeezed to almost nothing is widened to 100 pixels, so that the map can be
    // seen.
    if (panel->width() < 100)
        panel->resize(100, panel->height());
    // The panel has just been shown and gets its final size only when the layout runs, so the fit
    // waits for the next turn of the event loop. With the window as context the call lapses if the
    // window is deleted first.
    QTimer::singleShot(0, this, [this] { FormResize(); });
}

void TfrmCarTracker::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. They
    // must not put the window back at its saved place.
    if (!event->spontaneous())
        FormShow();
}

void TfrmCarTracker::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the window's own hiding: not a page switched away or a minimised host.
    if (!event->spontaneous() && isHidden())
        FormHide();
}

void TfrmCarTracker::closeEvent(QCloseEvent* event)
{
    // The main window decides whether closing a map ends the program: when
    // it refuses (a No, a tab closed instead) it stays shown and the map goes
    // on drawing; once it has closed, the map closes too (the application's
    // quit closes every window and gives up on the first that refuses).
    if (TShell* shell = Shell()) {
        shell->Close();
        if (shell->Window() && shell->Window()->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Reached without a main window or after it has closed; no frame may be drawn from here on.
    DisplayTimer->setEnabled(false);
    event->accept();
}

// ---- mouse and keys ------------------------------------------------------------------------

void TfrmCarTracker::routeMouse(lv::ImageView* image)
{
    // The property marks an image that is already connected. A second set of connections would
    // carry out each drag step and click twice.
    if (!image || image->property("lvMapMouse").toBool())
        return;
    image->setProperty("lvMapMouse", true);
    // Moves without a pressed button must arrive too, because cursorMoved brings a hidden cursor
    // back on them.
    image->setMouseTracking(true);
    image->installEventFilter(this);
    // The receiver is worked out at each event, not when connecting. This window's own image
    // belongs to this window; the main window's image belongs to the primary map, and only as long
    // as that draws there.
    const auto target = [image, this]() -> TfrmCarTracker* {
        if (image == imgWTrack)
            return this;
        return frmCarTracker && frmCarTracker->MapImage == image ? frmCarTracker.data() : nullptr;
    };
    connect(image, &lv::ImageView::mousePressed, this, [target](QMouseEvent* e) {
        if (TfrmCarTracker* map = target())
            map->imgTrackMouseDown(e->button(), eventPoint(e));
    });
    connect(image, &lv::ImageView::mouseMoved, this, [target](QMouseEvent* e) {
        if (TfrmCarTracker* map = target())
            map->MouseMove(e->modifiers(), eventPoint(e));
    });
    connect(image, &lv::ImageView::mouseReleased, this, [target](QMouseEvent* e) {
        if (TfrmCarTracker* map = target())
            map->MouseUp(e->modifiers(), eventPoint(e));
    });
    connect(image, &lv::ImageView::doubleClicked, this, [target](QMouseEvent*) {
        if (TfrmCarTracker* map = target())
            map->imgTrackDblClick();
    });
}

void TfrmCarTracker::imgTrackMouseDown(Qt::MouseButton button, QPoint at)
{
    if (button == Qt::LeftButton) {
        // Without a track length in the definition, the lap distance of the last outline point
        // serves as the length.
        if (LiveTrackData.TrackLengthMeters <= 0 && !TrackPoints.empty())
            LiveTrackData.TrackLengthMeters = TrackPoints.back().LapDistance;
        const int found = View.FindPoint(at.x(), at.y());
        if (found >= 0 && found < LiveTrackData.TimeLines.length()) {
            // A copy is dragged. MouseMove and MouseUp write it back under its name, so the name
            // has to stay unchanged during the drag.
            DraggedTimeLine = LiveTrackData.TimeLines[found];
            // 0,0 means that the line was never placed by hand. The drag then starts at the
            // outline point whose index is the rounded lap distance: 812.4 takes point 812, a
            // negative distance point 0, and one beyond the outline the last point.
            if (DraggedTimeLine.TempLocationX == 0 && DraggedTimeLine.TempLocationY == 0 && !TrackPoints.empty()) {
                const size_t k = std::min(size_t(std::max(std::lround(DraggedTimeLine.LapDistance), 0L)), TrackPoints.size() - 1);
                DraggedTimeLine.TempLocationX = int(std::lround(TrackPoints[k].X));
                DraggedTimeLine.TempLocationY = int(std::lround(TrackPoints[k].Y));
            }
        } else {
            // An empty name means that no line is being dragged; both other mouse handlers test
            // for it.
            DraggedTimeLine.Name.clear();
        }
    }
    // Stored for the other buttons as well. Both values at -1 mean that no button is down.
    MouseDownX = at.x();
    MouseDownY = at.y();
}

void TfrmCarTracker::MouseMove(Qt::KeyboardModifiers keys, QPoint at)
{
    cursorMoved(at);
    if (MouseDownX == -1 && MouseDownY == -1)
        return;
    // Counted from the previous move, as the stored position follows the mouse at the end of this
    // method.
    const int dx = at.x() - MouseDownX;
    const int dy = at.y() - MouseDownY;
    const int w = MapImage ? MapImage->width() : 0;
    const int h = MapImage ? MapImage->height() : 0;
    if (keys & Qt::ControlModifier) {
        // Ten pixels turn the map by one degree: 30 to the right take 3 off the angle, 30 down add
        // 3.
        View.Angle = View.Angle - dx / 10.0 + dy / 10.0;
        ScaleTrackArrays(w, h);
        RedrawTrack = true;
        DrawTrackMap();
    } else if ((keys & Qt::ShiftModifier) && !View.AutoResize) {
        // 100 pixels change the scale by 0.1. Scale and offset can be changed by hand only with
        // AutoResize off, because an automatic fit sets them itself.
        View.Scale = View.Scale - dx / 1000.0 + dy / 1000.0;
        ScaleTrackArrays(w, h);
    } else if ((keys & Qt::AltModifier) && !View.AutoResize) {
        View.OffsetX += dx;
        // Subtracted because screen rows count downwards while the map's offset counts upwards.
        View.OffsetY -= dy;
        ScaleTrackArrays(w, h);
    }
    if (!DraggedTimeLine.Name.isEmpty()) {
        // The mouse step is in pixels but the line's place is in track units. Going to the screen,
        // adding the step and coming back takes rotation and scale into account.
        const QPoint screen = View.TrackPointToScreen(QPoint(DraggedTimeLine.TempLocationX, DraggedTimeLine.TempLocationY));
        const QPoint track = View.ScreenToTrack(screen + QPoint(dx, dy));
        DraggedTimeLine.TempLocationX = track.x();
        DraggedTimeLine.TempLocationY = track.y();
        // Looked up by name again instead of keeping the index from the press, as the timing lines
        // may have been rebuilt during the drag.
        const int32_t k = GetTimeLineIndex(DraggedTimeLine.Name, false);
        if (k >= 0 && k < LiveTrackData.TimeLines.length())
            LiveTrackData.TimeLines[k] = DraggedTimeLine;
    }
    MouseDownX = at.x();
    MouseDownY = at.y();
    RedrawTrack = true;
}

void TfrmCarTracker::MouseUp(Qt::KeyboardModifiers keys, QPoint at)
{
    if (MouseDownX != -1 || MouseDownY != -1) {
        // MouseMove has carried the start position along, so only the stretch since the last move
        // is added here.
        View.OffsetX += at.x() - MouseDownX;
        View.OffsetY -= at.y() - MouseDownY;
    }
    MouseDownX = -1;
    MouseDownY = -1;
    if (!DraggedTimeLine.Name.isEmpty()) {
        const int32_t k = GetTimeLineIndex(DraggedTimeLine.Name, false);
        if (k >= 0 && k < LiveTrackData.TimeLines.length())
            LiveTrackData.TimeLines[k] = DraggedTimeLine;
        // Saved only now and not while moving, so a drag writes the track INI once. The line was
        // put back into the list just above, so the file gets its last place.
        SaveTrackIni();
        RedrawTrack = true;
        FormResize();
        // Cleared last, since the lookup above needs the name; from here no line is being dragged.
        DraggedTimeLine.Name.clear();
    }
    const bool ctrl = keys & Qt::ControlModifier;
    const bool shift = keys & Qt::ShiftModifier;
    if (ctrl) {
        ScaleTrackArrays(MapImage ? MapImage->width() : 0, MapImage ? MapImage->height() : 0);
        FormResize();
    } else if (shift) {
        // Releasing with Shift gives up the places set by hand: 0,0 lets timing lines and section
        // labels fall back to their computed ones. With Ctrl held as well the branch above runs
        // and the places are kept.
        for (int32_t i = 0; i < LiveTrackData.TimeLines.length(); ++i) {
            LiveTrackData.TimeLines[i].TempLocationX = 0;
            LiveTrackData.TimeLines[i].TempLocationY = 0;
        }
        for (int32_t i = 0; i < LiveTrackData.Sections.length(); ++i) {
            LiveTrackData.Sections[i].X = 0;
            LiveTrackData.Sections[i].Y = 0;
        }
        FormResize();
    }
    // The map has just come forward through the click, so the clocks are raised over it again.
    if (mnuStayOnTop->isChecked() && mnuStayOnTop->isVisible() && Shell())
        BringLinkedWindowsToFront();
    // The index test belongs to the call: GpsPositionText uses the reference point without
    // checking it.
    if (ctrl && shift && GpsReferenceIndex >= 0 && size_t(GpsReferenceIndex) < View.TrackScreenPoints.size())
        lv::ShowMessage(GpsPositionText(at));
}

QString TfrmCarTracker::GpsPositionText(QPoint at) const
{
    // Turns the point back around the reference point, so that its offsets run along the axes of
    // longitude and latitude again.
    const double rot = View.Angle * M_PI / 180 - GpsRotationAdjustment;
    const QPoint r = View.TrackScreenPoints[size_t(GpsReferenceIndex)];
    const QPoint p = RotatePoint(at.x(), at.y(), r.x(), r.y(), rot);
    // The offset in pixels is divided by both scales and added to the reference longitude: 200
    // pixels at a longitude scale of 100000 and a view scale of 2 add 0.001. A scale of zero gives
    // 0 instead of a division by zero.
    const double longitude = GpsLongitudeScale != 0 && View.Scale != 0
                                 ? (p.x() - r.x()) / GpsLongitudeScale / View.Scale + GpsSFLongitude
                                 : 0;
    // Subtracted, because screen rows grow downwards while latitude grows towards the north.
    const double latitude = GpsLatitudeScale != 0 && View.Scale != 0 ? GpsSFLatitude - (p.y() - r.y()) / GpsLatitudeScale / View.Scale
                                                                     : 0;
    return QStringLiteral("Longitude:") + QString::number(longitude, 'f', 10) + QStringLiteral(" Latitude:")
           + QString::number(latitude, 'f', 10);
}

void TfrmCarTracker::imgTrackDblClick()
{
    // Goes to the next multiple of 45 degrees: 50 and 45 both give 90, and 350 gives 315 + 45 =
    // 360, which the remainder below turns into 0.
    const int turned = (int(std::trunc(View.Angle)) / 45) * 45 + 45;
    View.Angle = turned % 360;
    FormResize();
}

bool TfrmCarTracker::imgWTrackKeyDown(int key, Qt::KeyboardModifiers keys)
{
    const bool ctrl = keys & Qt::ControlModifier;
    const bool alt = keys & Qt::AltModifier;
    // True means that the key is used up, even when the window lacks the item. trigger() runs the
    // item's command just as a click in the menu does.
    const auto toggle = [](QAction* a) {
        if (a)
            a->trigger();
        return true;
    };
    const auto click = [this](const char* name) {
        if (auto* a = findChild<QAction*>(QString::fromLatin1(name)))
            a->trigger();
        return true;
    };
    if (key == Qt::Key_G && ctrl && alt)
        return toggle(mnuGPSAllCars);
    if (key == Qt::Key_H && ctrl && !alt)
        return click("mnuHideCar");
    if (key == Qt::Key_S && ctrl && !alt)
        return toggle(mnuSideBySide);
    // Ctrl is excluded here, so Ctrl+Alt+G, handled above, does not switch this item too.
    if (key == Qt::Key_G && alt && !ctrl)
        return toggle(mnuGPS);
    if (key == Qt::Key_T && alt && !ctrl)
        return toggle(mnuHighlightTeamCars);
    return false;
}

void TfrmCarTracker::keyPressEvent(QKeyEvent* event)
{
    // Keys not handled here go to the base class, which leaves them to the parent widget.
    if (!imgWTrackKeyDown(event->key(), event->modifiers()))
        QWidget::keyPressEvent(event);
}

// ---- cursor hiding -------------------------------------------------------------------------

void TfrmCarTracker::showCursor()
{
    if (tmrHideCursor)
        tmrHideCursor->stop();
    // The blank cursor is taken off both images, because the map may have changed from one to the
    // other while it was hidden.
    if (m_cursorHidden) {
        m_cursorHidden = false;
        if (imgWTrack)
            imgWTrack->unsetCursor();
        if (Shell() && Shell()->MapImage())
            Shell()->MapImage()->unsetCursor();
    }
}

void TfrmCarTracker::HideCursor()
{
    // Stopped so that the timer fires once; the next mouse movement starts it again.
    tmrHideCursor->stop();
    // The cursor is hidden only while the primary map's own window is visible. Over a map in the
    // main window's panel it is needed for the rest of that window.
    if (frmCarTracker && frmCarTracker->isVisible() && MapImage) {
        MapImage->setCursor(Qt::BlankCursor);
        m_cursorHidden = true;
    }
}

void TfrmCarTracker::cursorMoved(QPoint at)
{
    const bool primaryShown = frmCarTracker && frmCarTracker->isVisible();
    // Steps of up to 2 pixels count as jitter: from row 100 to 102 nothing happens, at 103 the
    // cursor returns. The stored position moves only with a counted step, so a slow drift adds up
    // until it counts.
    if ((std::abs(at.x() - LastCursorX) > 2 && primaryShown) || std::abs(at.y() - LastCursorY) > 2) {
        showCursor();
        LastCursorX = at.x();
        LastCursorY = at.y();
        // Starting a running timer begins its wait anew, so the cursor stays for two seconds after
        // the last counted movement.
        tmrHideCursor->start(2000);
    }
}

void TfrmCarTracker::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    showCursor();
}

bool TfrmCarTracker::eventFilter(QObject* watched, QEvent* event)
{
    // Labels lie on the map and get their events first. True ends the handling there; what a label
    // does not use goes on to the base class.
    if (auto* label = qobject_cast<QLabel*>(watched)) {
        if (label == imgFlag || label == imgFlag2) {
            if (flagEvent(label, event))
                return true;
        } else if (std::find(CustomLabelControls.begin(), CustomLabelControls.end(), label) != CustomLabelControls.end()
                   || std::find(SectionLabels.begin(), SectionLabels.end(), label) != SectionLabels.end()) {
            if (labelEvent(label, event))
                return true;
        }
    }
    if (watched == imgWTrack || (Shell() && watched == Shell()->MapImage())) {
        // Entering the image allows one second before the cursor may vanish. The event itself is
        // not consumed, so the image still handles it.
        if (event->type() == QEvent::Enter && frmCarTracker && frmCarTracker->isVisible())
            tmrHideCursor->start(1000);
        else if (event->type() == QEvent::Leave)
            showCursor();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the extra map windows --------------------------------------------------------------------

namespace {

// The object name is also the settings section, "Map_2" for slot 2, so a window must be named
// before its settings are read or written.
void nameMapWindow(TfrmCarTracker* map, int slot)
{
    map->setProperty("Tag", slot);
    map->setWindowTitle(QStringLiteral("Track Map %1").arg(slot));
    map->setObjectName(QStringLiteral("Map_%1").arg(slot));
}

TfrmCarTracker* slotWindow(int slot)
{
    // The list grows by empty entries up to the slot asked for: slot 3 in an empty list makes four
    // entries, three of them null.
    while (MapWindows.size() <= slot)
        MapWindows.append(QPointer<TfrmCarTracker>());
    // A window that was deleted leaves a null pointer behind, and its slot gets a new one.
    if (!MapWindows[slot]) {
        auto* map = new TfrmCarTracker();
        // The application owns the extra maps: they go when the message loop ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, map, [map] { delete map; });
        MapWindows[slot] = map;
    }
    // Done for a window that already existed too, so name, title and Tag agree with the slot
    // again.
    nameMapWindow(MapWindows[slot], slot);
    return MapWindows[slot];
}

} // namespace

TfrmCarTracker* RestoreMapWindow(int slot, lv::IniFile* ini)
{
    TfrmCarTracker* map = slotWindow(slot);
    // The empty section makes the window read the one named after itself, which slotWindow has
    // just set. Without a file it keeps the values it was created with.
    if (ini)
        map->LoadMapSettings(QString(), QString(), ini);
    return map;
}

int SaveMapWindows(lv::IniFile& ini)
{
    for (const QPointer<TfrmCarTracker>& map : std::as_const(MapWindows)) {
        // Hidden and deleted maps are left out, so their sections in the file are not touched.
        if (map && !map->isHidden())
            map->SaveSettings(&ini);
    }
    // The number of slots, not of windows written: with the middle one of three closed it is still
    // 3, so the highest slot number stays covered.
    return int(MapWindows.size());
}
