// The main window's settings: the key table, Save Settings, Load Settings,
// the settings archive, Reset Fonts and Clean Registry.

#include "main/MainWindow.h"
#include "platform/ui/FileDialog.h"
#include "shell/KestraBridgeHooks.h"

#include "feed/FeedGlobals.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/Install.h"
#include "platform/Zip.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QPrinterInfo>
#include <QSplitter>
#include <QTabWidget>

namespace {

// These names are compared as well as written: writeSettingKey picks a grid by testing a row's
// section against kSessionResults, so the table and the column code have to share one spelling.
const QString kApplication = QStringLiteral("Application");
const QString kColors = QStringLiteral("Colors");
const QString kLayout = QStringLiteral("Layout");
const QString kPitStops = QStringLiteral("PitStops");
const QString kLiveSections = QStringLiteral("LiveSections");
const QString kSessionResults = QStringLiteral("SessionResults");

// Gives the number stored under FontStyle; withStyle turns such a number back into font
// attributes.
int fontStyle(const QFont& f)
{
    return lv::fontStyleCode(f);
}

// Treats style as a bit set: 1 bold, 2 italic, 4 underline, 8 strikeout. A bit that is absent
// switches its attribute off, so 5 gives bold and underlined and clears italic and strikeout,
// whatever the font had before.
QFont withStyle(QFont f, int style)
{
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    return f;
}

// Reads back only the Text role, one of the two roles setTextColor sets, so a colour set there
// comes back from here.
TColor textColorOf(const QWidget* w)
{
    return WinColor(w->palette().color(QPalette::Text).rgb());
}

// Sets both palette roles because item views and edit fields draw with Text, while labels and
// plain widgets draw with WindowText. The rest of the palette is kept by starting from the
// widget's own.
void setTextColor(QWidget* w, TColor c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, QColor::fromRgb(Color32(c)));
    p.setColor(QPalette::WindowText, QColor::fromRgb(Color32(c)));
    w->setPalette(p);
}

// The time resolution the tick defaults depend on.
int32_t resolution()
{
    // Falls back to 1 while the session has not given a positive resolution, so a default
    // multiplied by it cannot become zero or negative for that reason. MaxLapTime then defaults to
    // 120000 * 1 = 120000; with a resolution of 10 it would be 1200000.
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

} // namespace

// ---- the key table -------------------------------------------------------------------

void TfrmMain::buildSettingKeys()
{
    // Rows are appended without clearing the table first, so this must run once per window; a
    // second run would double each row. Row order matters too, because saving walks the table from
    // top to bottom.
    std::vector<TSettingKey>& k = m_keys;
    using K = TKeyKind;
    // The three functions decide what a row can do. Without get nothing is written for it, without
    // set ReadSettingKeys passes it over, and without def a missing entry falls back to what get
    // returns at that moment.
    const auto add = [&k](QString section, QString key, K kind, unsigned use, int step, std::function<QVariant()> get,
                          std::function<void(const QVariant&)> set, std::function<QVariant()> def = {}) {
        k.push_back({std::move(section), std::move(key), kind, use, step, std::move(get), std::move(set), std::move(def)});
    };
    // The stored functions copy the pointer, not the value, so each call sees the variable as it
    // is then. The variable has to outlive the table, which is why the callers pass globals. The
    // step is fixed at 11, the main pass of the save.
    const auto color = [&add](const QString& key, unsigned use, TColor* target, std::function<QVariant()> def = {}) {
        add(kColors, key, TKeyKind::Color, use, 11, [target] { return QVariant(*target); },
            [target](const QVariant& v) { *target = v.toInt(); }, std::move(def));
    };
    // Whatever number the file holds goes into the target unchecked. A setting that needs a limit
    // or a side effect gets its own add row instead, as RowsToShade does.
    const auto integer = [&add](const QString& section, const QString& key, unsigned use, int step, int32_t* target,
                                std::function<QVariant()> def = {}) {
        add(section, key, TKeyKind::Integer, use, step, [target] { return QVariant(*target); },
            [target](const QVariant& v) { *target = v.toInt(); }, std::move(def));
    };
    // The counterpart of integer for fractional values, equally without a range check;
    // FuelCapacity and the playback speed have their own rows because they reject small values.
    const auto real = [&add](const QString& section, const QString& key, unsigned use, int step, double* target,
                             std::function<QVariant()> def = {}) {
        add(section, key, TKeyKind::Double, use, step, [target] { return QVariant(*target); },
            [target](const QVariant& v) { *target = v.toDouble(); }, std::move(def));
    };
    // Stores the string as read, including an empty one. Port numbers use this as well, so they
    // stay text from the file to the variable.
    const auto text = [&add](const QString& section, const QString& key, unsigned use, int step, QString* target,
                             std::function<QVariant()> def = {}) {
        add(section, key, TKeyKind::Text, use, step, [target] { return QVariant(*target); },
            [target](const QVariant& v) { *target = v.toString(); }, std::move(def));
    };
    // Expands into three or four rows for one widget. Each setter starts from the widget's present
    // font and changes one attribute, so family, size and style can be applied one after another
    // without undoing each other, provided apply really changes that widget's font. The widget is
    // fetched by a function on each use rather than when the table is built.
    const auto font = [&add](const QString& section, unsigned use, std::function<QWidget*()> widget,
                             std::function<void(const QFont&)> apply, bool withColor, unsigned colorUse) {
        add(section, QStringLiteral("FontName"), TKeyKind::Text, use, 11, [widget] { return QVariant(widget()->font().family()); },
            [widget, apply](const QVariant& v) {
                QFont f = widget()->font();
                f.setFamily(v.toString());
                apply(f);
            });
        // QFont reports a point size of -1 when the font was set in pixels, so -1 can end up in
        // the file; the range test in the setter ignores it on the way back.
        add(section, QStringLiteral("FontSize"), TKeyKind::Integer, use, 11,
            [widget] { return QVariant(widget()->font().pointSize()); },
            [widget, apply](const QVariant& v) {
                QFont f = widget()->font();
                // Only 1 to 999 is accepted, since Qt wants a point size above zero. Any other
                // number leaves the size as it is, but apply still runs.
                if (v.toInt() > 0 && v.toInt() < 1000)
                    f.setPointSize(v.toInt());
                apply(f);
            });
        add(section, QStringLiteral("FontStyle"), TKeyKind::Integer, use, 11,
            [widget] { return QVariant(fontStyle(widget()->font())); },
            [widget, apply](const QVariant& v) { apply(withStyle(widget()->font(), v.toInt())); });
        // Colour has its own use mask because it may be loaded at other times than the font: the
        // Announcements list passes kWriteP alone, so its font rows are read and its colour row is
        // only written.
        if (withColor)
            add(section, QStringLiteral("FontColor"), TKeyKind::Color, colorUse, 11,
                [widget] { return QVariant(textColorOf(widget())); },
                [widget](const QVariant& v) { setTextColor(widget(), v.toInt()); });
    };
    // Adds a row with an empty key that clears a whole section on saving. It must stand before the
    // rows that write to that section, or it would wipe what they just wrote. Clearing gets rid of
    // leftovers such as ColumnWidth_12 after the grid has shrunk to ten columns.
    const auto erase = [&add](const QString& section) {
        add(section, QString(), TKeyKind::EraseSection, kWriteP | kWriteL, 11, {}, {});
    };

    // In the order Save Settings writes them.
    add(kApplication, QStringLiteral("Version"), K::Text, kWriteC | kWriteP, 11, [this] { return QVariant(VersionText); }, {});
    // There is no default here, so a file without this entry leaves TeamCars as it is. Other rows
    // without a default work the same way.
    text(QStringLiteral("Team"), QStringLiteral("TeamCars"), kReadI | kWriteP, 11, &TeamCars);
    // A hidden pane reports its remembered height rather than its live one, so saving while it is
    // hidden does not lose the user's layout. The width rows below follow the same pattern.
    add(kLayout, QStringLiteral("TopHeight"), K::Integer, kReadI | kReadT | kWriteP | kWriteL, 11,
        [this] { return QVariant(pnlTop->isVisible() ? pnlTop->height() : m_topHeight); },
        [this](const QVariant& v) {
            m_topHeight = v.toInt();
            // The two panes share what the splitter leaves them besides its handle.
            const QList<int> sizes = splLiveSplits->sizes();
            // With panes of 300 and 500 and a saved height of 200 the result is 200 and 600. A
            // height above the sum, say 900, gives the lower pane 0 and leaves the fitting to the
            // splitter. If the tabs are hidden or the lower pane is closed, the height is only
            // remembered.
            if (pgMain->isVisible() && sizes.value(1) > 0)
                splLiveSplits->setSizes({m_topHeight, std::max(0, sizes.value(0) + sizes.value(1) - m_topHeight)});
        });
    // Has no setter, so it is written but ReadSettingKeys skips it.
    add(kLayout, QStringLiteral("ResultsWidth"), K::Integer, kWriteP | kWriteL, 11,
        [this] { return QVariant(pnlSessionResults->isVisible() ? pnlSessionResults->width() : m_resultsWidth); }, {});
    add(kLayout, QStringLiteral("MapWidth"), K::Integer, kReadI | kReadT | kWriteP | kWriteL, 11,
        [this] { return QVariant(pnlTrackMap->isVisible() ? pnlTrackMap->width() : m_mapWidth); },
        [this](const QVariant& v) {
            // Raised to the panel's minimum, so the remembered width agrees with what the layout
            // will allow.
            m_mapWidth = std::max(v.toInt(), pnlTrackMap->minimumWidth());
            const int total = splSessionResults->width();
            // With a splitter 1200 wide and a map of 400 the results get 800. When the splitter is
            // not wider than the map, as it may be before its first layout, the sizes are left
            // alone and only m_mapWidth keeps the value.
            if (total > m_mapWidth)
                splSessionResults->setSizes({total - m_mapWidth, m_mapWidth});
        });
    add(kLayout, QStringLiteral("MainPageTabIndex"), K::Integer, kReadI | kWriteP | kWriteL, 11,
        [this] { return QVariant(pgMain->currentIndex()); },
        [this](const QVariant& v) {
            // Qt ignores an index that has no page, so a number saved with more tabs leaves the
            // current page standing. The test that follows covers the case where no page was
            // current at all, and picks the first.
            pgMain->setCurrentIndex(v.toInt());
            if (pgMain->currentIndex() < 0 && pgMain->count() > 0)
                pgMain->setCurrentIndex(0);
        },
        [] { return QVariant(0); });
    // Zero and negative numbers in the file become 1, so code using RowsToShade after a load can
    // count on at least one row.
    add(kLayout, QStringLiteral("RowsToShade"), K::Integer, kReadI | kReadT | kWriteP | kWriteL, 11,
        [] { return QVariant(RowsToShade); }, [](const QVariant& v) { RowsToShade = std::max(1, v.toInt()); },
        [] { return QVariant(1); });
    // A capacity of 2 or less is taken as unusable and replaced: 0 becomes 18.5, while 2.5 is
    // kept. The default is the same 18.5, so a missing entry ends up there too.
    add(kPitStops, QStringLiteral("FuelCapacity"), K::Double, kReadI | kWriteP, 11, [] { return QVariant(FuelCapacity); },
        [](const QVariant& v) { FuelCapacity = v.toDouble() <= 2 ? 18.5 : v.toDouble(); },
        [] { return QVariant(18.5); });
    integer(kPitStops, QStringLiteral("Time"), kReadI | kWriteP, 11, &PitStopTime, [] { return QVariant(150000); });
    integer(kPitStops, QStringLiteral("PitStopRange"), kReadI | kWriteP, 11, &PitStopRange, [] { return QVariant(0); });
    integer(kPitStops, QStringLiteral("MinimumTime"), kReadT | kWriteP | kWriteL, 11, &PitStopMinimumTime);
    real(kPitStops, QStringLiteral("FuelFlowRate"), kReadI | kWriteP, 11, &FuelFlowRate, [] { return QVariant(0.0); });
    // Must stay above the NormalState row. Once that row has run, a maximized or minimized window
    // has been put back to normal and the state worth saving would be gone here.
    add(kApplication, QStringLiteral("WindowState"), K::Integer, kWriteP, 11, [this] { return QVariant(lv::windowStateCode(this)); }, {});
    // Font changes go through setResultsFont rather than straight to the panel, the same route
    // ResetFonts takes.
    font(kApplication, kReadT | kWriteP | kWriteL, [this] { return static_cast<QWidget*>(pnlSessionResults); },
         [this](const QFont& f) { setResultsFont(f); }, true, kReadT | kWriteP | kWriteL);
    integer(kPitStops, QStringLiteral("Digits"), kReadT | kWriteP, 11, &PitStopsDigits);
    erase(kLiveSections);
    integer(kLiveSections, QStringLiteral("Digits"), kReadT | kWriteP | kWriteL, 11, &LiveSectionsDigits);
    // The font is read from sgdLiveSections and applied to both grids, so sgdFastestSplits follows
    // it and needs no rows of its own. The colour row touches only sgdLiveSections.
    font(kLiveSections, kReadT | kWriteP | kWriteL, [this] { return static_cast<QWidget*>(sgdLiveSections); },
         [this](const QFont& f) {
             sgdLiveSections->setFont(f);
             sgdFastestSplits->setFont(f);
         },
         true, kReadT | kWriteP | kWriteL);
    add(QStringLiteral("QRank"), QStringLiteral("Lap"), K::Integer, kReadC | kReadI | kWriteP | kWriteL, 11,
        [this] { return QVariant(QRankLap); }, [this](const QVariant& v) { QRankLap = v.toInt(); },
        [] { return QVariant(-1); });
    integer(QStringLiteral("Reports"), QStringLiteral("Digits"), kReadT | kWriteP | kWriteL, 11, &ReportsDigits);
    text(QStringLiteral("RelayServer"), QStringLiteral("Address"), kReadI | kWriteP, 11, &RelayServerAddress,
         [] { return QVariant(QStringLiteral("127.0.0.1")); });
    text(QStringLiteral("RelayServer"), QStringLiteral("Port"), kReadI | kWriteP, 11, &RelayServerPort,
         [] { return QVariant(QStringLiteral("9000")); });
    // Read here and handed to the relay when it starts; empty lets any peer in.
    text(QStringLiteral("RelayServer"), QStringLiteral("AllowedPeers"), kReadI | kWriteP, 11, &RelayServerAllowedPeers,
         [] { return QVariant(QString()); });
    // The row marks the place in the save where the column titles and widths are written, after
    // the section has been erased. It needs no functions, because writeSettingKey asks the grid
    // directly.
    add(kLiveSections, QStringLiteral("Columns"), K::Columns, kReadT | kWriteP | kWriteL, 11, {}, {});
    erase(kSessionResults);
    // ReadSettingKeys skips this kind even though the row has read flags; the saved columns come
    // back through loadResultColumns.
    add(kSessionResults, QStringLiteral("Columns"), K::Columns, kReadI | kReadT | kWriteP | kWriteL, 11, {}, {});
    real(kSessionResults, QStringLiteral("HoldTime"), kReadT | kWriteP | kWriteL, 11, &HoldTime);
    // The default is a function so that the resolution is taken when the file is read, not when
    // the table is built and the session may not have supplied one yet.
    integer(kSessionResults, QStringLiteral("MaxLapTime"), kReadI | kReadT | kWriteP | kWriteL, 11, &MaxLapTime,
            [] { return QVariant(120000 * resolution()); });
    integer(kSessionResults, QStringLiteral("LapFactor"), kReadI | kWriteP | kWriteL, 11, &LapFactor, [] { return QVariant(5); });
    integer(kSessionResults, QStringLiteral("Digits"), kReadI | kWriteP | kWriteL, 11, &ResultsDigits, [] { return QVariant(4); });
    integer(kSessionResults, QStringLiteral("TowThreshold"), kReadT | kWriteP | kWriteL, 11, &TowThreshold);
    integer(kSessionResults, QStringLiteral("LapsToAverage"), kReadC | kReadI | kWriteP | kWriteL, 11, &LapsToAverage,
            [] { return QVariant(3); });
    // Divides the main pass in two: rows above are saved with the window as the user had it, rows
    // below with the window in its normal placement. Moving a row that measures the window across
    // this line changes the number it saves.
    add(QString(), QString(), K::NormalState, kWriteP, 11, {}, {});
    // A speed of zero or less is replaced by 1.0, so a load cannot leave playback standing still
    // or with a negative speed.
    add(QStringLiteral("Playback"), QStringLiteral("Speed"), K::Double, kReadI | kWriteP, 11,
        [this] { return QVariant(PlaybackSpeed); },
        [this](const QVariant& v) { PlaybackSpeed = v.toDouble() <= 0 ? 1.0 : v.toDouble(); },
        [] { return QVariant(1.0); });
    // Key texts are matched with what existing files hold, so the spelling of this and the other
    // keys is part of the file format. Changing one makes earlier saved values unreachable, and
    // the default would be read instead.
    real(QStringLiteral("Print"), QStringLiteral("Top Margin"), kReadI | kWriteP, 11, &lv::PrintMarginTop, [] { return QVariant(0.0); });
    real(QStringLiteral("Print"), QStringLiteral("Bottom Margin"), kReadI | kWriteP, 11, &lv::PrintMarginBottom, [] { return QVariant(0.0); });
    real(QStringLiteral("Print"), QStringLiteral("Left Margin"), kReadI | kWriteP, 11, &lv::PrintMarginLeft, [] { return QVariant(0.0); });
    real(QStringLiteral("Print"), QStringLiteral("Righ Margin"), kReadI | kWriteP, 11, &lv::PrintMarginRight, [] { return QVariant(0.0); });
    // The folder is looked up at the moment of reading, so the default follows a temporary change
    // of ProgramFolder such as the one LoadSettings makes.
    text(QStringLiteral("Playback"), QStringLiteral("Path"), kReadI | kWriteP, 11, &PlaybackPath,
         [] { return QVariant(::ProgramFolder); });
    text(QStringLiteral("Log"), QStringLiteral("Path"), kReadI | kWriteP, 11, &LogPath);
    text(QStringLiteral("Database"), QStringLiteral("Path"), kReadI | kWriteP, 11, &DatabasePath);
    text(QStringLiteral("Database"), QStringLiteral("LoadPath"), kReadI | kWriteP, 11, &DatabaseLoadPath,
         [] { return QVariant(::ProgramFolder); });
    font(QStringLiteral("Announcements"), kReadI | kWriteP, [this] { return static_cast<QWidget*>(lstAnnouncements); },
         [this](const QFont& f) { lstAnnouncements->setFont(f); }, true, kWriteP);
    // Saved after the NormalState row, so the height belongs to the window's normal size and not
    // to a maximized one.
    add(QStringLiteral("Announcements"), QStringLiteral("WindowHeight"), K::Integer, kReadI | kWriteP, 11,
        [this] { return QVariant(lstAnnouncements->height()); },
        [this](const QVariant& v) {
            // The list takes h and the map the remainder: for a total of 600 and h = 31 the sizes
            // are 569 and 31. If h exceeds the total, the upper part is held at 0 instead of going
            // negative.
            const int h = std::max(0, v.toInt());
            const int total = splAnnouncements->height();
            splAnnouncements->setSizes({std::max(0, total - h), h});
        },
        // A fresh installation: the one-line bar the list is made with; the map keeps the rest.
        [] { return QVariant(31); });
    // An orientation below zero means none is set; the getter then returns an invalid value and
    // writeSettingKey writes nothing.
    add(kApplication, QStringLiteral("PrintOrientation"), K::Integer, kReadI | kWriteP, 11,
        [this] { return PrintOrientation >= 0 ? QVariant(PrintOrientation) : QVariant(); },
        [this](const QVariant& v) {
            // Only a printer that reports an orientation takes one.
            if (!QPrinterInfo::defaultPrinter().isNull() && (v.toInt() == 0 || v.toInt() == 1))
                PrintOrientation = v.toInt();
        });
    // Loading goes through applyWindowColor, because a plain assignment to WindowColor would not
    // recolour anything by itself.
    add(kColors, QStringLiteral("Application"), K::Color, kReadI | kWriteP | kWriteL, 11,
        [this] { return QVariant(WindowColor); }, [this](const QVariant& v) { applyWindowColor(v.toInt()); });
    // Colours without a default keep their present value when the file lacks them, whereas those
    // with a fixed default, such as TeamCar, go back to it. Loading a sparse file therefore resets
    // some colours and leaves others.
    color(QStringLiteral("SessionBest"), kReadI | kWriteP, &SessionBestColor);
    color(QStringLiteral("PersonalBest"), kReadI | kWriteP, &PersonalBestColor);
    color(QStringLiteral("TeamCar"), kReadI | kReadT | kWriteP | kWriteL, &TeamCarColor, [] { return QVariant(0x00A5FF); });
    color(QStringLiteral("Highlight"), kReadI | kReadT | kWriteP | kWriteL, &HighlightColor, [] { return QVariant(0x00A5FF); });
    color(QStringLiteral("Announcement"), kReadI | kWriteP | kWriteL, &AnnouncementColor, [] { return QVariant(0xFFFF00); });
    color(QStringLiteral("Title"), kReadI | kReadT | kWriteP | kWriteL, &TitleColor, [] { return QVariant(0xC0C0C0); });
    color(QStringLiteral("Flash"), kReadI | kReadT | kWriteP | kWriteL, &FlashColor, [] { return QVariant(0x0000FF); });
    color(QStringLiteral("LappedCar"), kReadI | kReadT | kWriteP, &LappedCarColor, [] { return QVariant(0xC0C0C0); });
    color(QStringLiteral("Shaded"), kReadI | kReadT | kWriteP, &ShadedColor, [] { return QVariant(0xC0C0C0); });
    color(QStringLiteral("DeltaR1"), kReadI | kWriteP, &DeltaR1Color);
    color(QStringLiteral("DeltaR2"), kReadI | kWriteP, &DeltaR2Color);
    color(QStringLiteral("DeltaR3"), kReadI | kWriteP, &DeltaR3Color);
    color(QStringLiteral("DeltaR"), kReadI | kWriteP, &DeltaRColor);
    color(QStringLiteral("DeltaG"), kReadI | kWriteP, &DeltaGColor);
    add(kPitStops, QStringLiteral("WarningTheshold"), K::Integer, kReadI | kReadT | kWriteP | kWriteL, 11,
        [] { return QVariant(LiveSessionInfo.PitWarningThreshold); },
        [](const QVariant& v) { LiveSessionInfo.PitWarningThreshold = v.toInt(); }, [] { return QVariant(32); });
    add(kPitStops, QStringLiteral("AlertTheshold"), K::Integer, kReadI | kReadT | kWriteP | kWriteL, 11,
        [] { return QVariant(LiveSessionInfo.PitAlertThreshold); },
        [](const QVariant& v) { LiveSessionInfo.PitAlertThreshold = v.toInt(); }, [] { return QVariant(34); });
    color(QStringLiteral("Warn"), kReadI | kReadT | kWriteP | kWriteL, &WarnColor);
    color(QStringLiteral("Alert"), kReadI | kReadT | kWriteP | kWriteL, &AlertColor);
    // Written in step 12, after saveTimingWindows has counted the boards; in step 11 it would save
    // the count from before. The row keeps the address of the counter, so the counter must stay in
    // place while the table exists. The Map count works the same way in step 13.
    integer(kApplication, QStringLiteral("TimingWindows"), kReadT | kWriteP, 12, &WindowCountOf(QStringLiteral("Scoreboard")), [] { return QVariant(0); });
    integer(kApplication, QStringLiteral("Maps"), kReadT | kWriteP | kWriteL, 13, &WindowCountOf(QStringLiteral("Map")), [] { return QVariant(0); });
    // Step 14 comes last, after the graph windows have written to the file and it has been loaded
    // again.
    text(QStringLiteral("ClientSocket"), QStringLiteral("Addr"), kReadI | kWriteP, 14, &ClientSocketAddr);
    text(QStringLiteral("ClientSocket"), QStringLiteral("Port"), kReadI | kWriteP, 14, &ClientSocketPort,
         [] { return QVariant(QStringLiteral("50005")); });

    // Read here, written elsewhere or not at all.
    add(kApplication, QStringLiteral("Doublebuffered"), K::Boolean, kReadI, 0, [this] { return QVariant(DoubleBuffered); },
        [this](const QVariant& v) { DoubleBuffered = v.toBool(); }, [] { return QVariant(true); });
    // Step 0 matches none of the passes 11 to 14 in saveProgramSettings, so that function does not
    // write these rows, not even those that carry kWriteL.
    add(kApplication, QStringLiteral("UseSectionTime"), K::Boolean, kReadI, 0, [] { return QVariant(UseSectionTime); },
        [](const QVariant& v) { UseSectionTime = v.toBool(); }, [] { return QVariant(false); });
    integer(kApplication, QStringLiteral("RowSpace"), kReadT, 0, &RowSpace, [] { return QVariant(-2); });
    integer(kPitStops, QStringLiteral("MinimumRequiredTime"), kReadT | kWriteL, 0, &PitStopMinimumRequiredTime);
    integer(kPitStops, QStringLiteral("PitBoxToPitOutTime"), kReadT | kWriteL, 0, &PitBoxToPitOutTime);
    // Until a positive value is set the getter reports 180000 times the resolution, so a caller
    // asking for the current value does not get zero.
    add(kSessionResults, QStringLiteral("MaxTrackTime"), K::Integer, kReadI | kReadT, 0,
        [] { return QVariant(qlonglong(MaxTrackTime > 0 ? MaxTrackTime : 180000LL * resolution())); },
        [](const QVariant& v) { MaxTrackTime = v.toLongLong(); }, [] { return QVariant(180000 * resolution()); });
    real(kSessionResults, QStringLiteral("LTRThreshold"), kReadT, 0, &LTRThreshold, [] { return QVariant(0.1); });
    real(kSessionResults, QStringLiteral("DiffThreshold"), kReadT, 0, &DiffThreshold, [] { return QVariant(1.05); });
    integer(QStringLiteral("Team"), QStringLiteral("GrowFont"), kReadI, 0, &TeamGrowFont, [] { return QVariant(0); });
    add(QStringLiteral("Team"), QStringLiteral("BoldFont"), K::Boolean, kReadI, 0, [] { return QVariant(TeamBoldFont); },
        [](const QVariant& v) { TeamBoldFont = v.toBool(); }, [] { return QVariant(false); });
    integer(QStringLiteral("Options"), QStringLiteral("FastLapMargin"), kReadI, 0, &FastLapMargin, [] { return QVariant(0); });
    integer(QStringLiteral("Telemetry"), QStringLiteral("BrakeThreshold"), kReadI | kWriteL, 0, &BrakeThreshold);
    integer(QStringLiteral("Telemetry"), QStringLiteral("ThrottleThreshold"), kReadI, 0, &ThrottleThreshold);
    real(QStringLiteral("Telemetry"), QStringLiteral("SteeringThreshold"), kReadI, 0, &SteeringThreshold);
    text(QStringLiteral("TimeGear"), QStringLiteral("SessionFilter"), kReadI, 0, &SessionFilter,
         [] { return QVariant(QString()); });
    text(QStringLiteral("TrackMap"), QStringLiteral("filename"), kReadS | kReadT, 0, &TrackMapFile,
         [] { return QVariant(QStringLiteral("map.csv")); });
    text(QStringLiteral("TrackMap"), QStringLiteral("Path"), kReadT, 0, &MapFolder);
    integer(QStringLiteral("Clock"), QStringLiteral("Number"), kReadT | kWriteL, 0, &WindowCountOf(QStringLiteral("Clock")), [] { return QVariant(0); });
}

// Ignores letter case in both names and returns the first match, or null if there is none. The
// pointer leads into m_keys, so it is good only until the table is changed. An erase row has an
// empty key and is found when an empty key is asked for.
const TSettingKey* TfrmMain::FindSettingKey(const QString& section, const QString& key) const
{
    for (const TSettingKey& k : m_keys) {
        if (k.Section.compare(section, Qt::CaseInsensitive) == 0 && k.Key.compare(key, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

// Reads one value without applying it. A missing entry gives the row's default, or failing that
// the current value, which turns the later Set into a repeat of what is already there.
QVariant TfrmMain::readSettingKey(const lv::IniFile& ini, const TSettingKey& key) const
{
    const QVariant def = key.Default ? key.Default() : (key.Get ? key.Get() : QVariant());
    switch (key.Kind) {
    case TKeyKind::Text:
        return ini.readString(key.Section, key.Key, def.toString());
    case TKeyKind::Integer:
    case TKeyKind::Color:
        return ini.readInteger(key.Section, key.Key, def.toInt());
    case TKeyKind::Boolean:
        return ini.readBool(key.Section, key.Key, def.toBool());
    case TKeyKind::Double:
        return ini.readFloat(key.Section, key.Key, def.toDouble());
    // Erase, column and normal-state rows have no single value to read, so they give an invalid
    // variant.
    default:
        return {};
    }
}

// Applies each row whose flags share at least one bit with uses: a row marked kReadI and kReadT is
// read for either of them. Setters run in table order, and the font rows build on each other.
void TfrmMain::ReadSettingKeys(const lv::IniFile& ini, unsigned uses)
{
    for (const TSettingKey& key : m_keys) {
        if (!(key.Use & uses) || !key.Set)
            continue;
        // These kinds stand for actions or groups of entries. The test is needed besides the one
        // for Set, so that a row of this kind would stay out even if it were given a setter.
        if (key.Kind == TKeyKind::EraseSection || key.Kind == TKeyKind::Columns || key.Kind == TKeyKind::NormalState)
            continue;
        key.Set(readSettingKey(ini, key));
    }
    // Runs once after the loop, when the variables behind the rows have their new values; inside
    // the loop it could copy a half-loaded set.
    ApplyProgramOptionMirrors();
}

// Handles the kinds without a single value first, then writes the rest by type. The changes go
// into ini only; getting them to disk is the caller's task through updateFile.
void TfrmMain::writeSettingKey(lv::IniFile& ini, const TSettingKey& key)
{
    switch (key.Kind) {
    case TKeyKind::EraseSection:
        ini.eraseSection(key.Section);
        return;
    case TKeyKind::NormalState:
        // Restoring the window is done by saveProgramSettings, which knows the state to return to.
        // Here there is nothing to write.
        return;
    case TKeyKind::Columns:
        // The section name decides between the two grids; a column row with any other section
        // would be written from sgdLiveSections under kLiveSections.
        if (key.Section == kSessionResults) {
            const TResultsGridModel* m = sgdSessionResults->gridModel();
            for (int c = 0; c < m->colCount(); ++c) {
                ini.writeString(kSessionResults, QStringLiteral("ColumnTitle_") + QString::number(c), m->title(c));
                ini.writeInteger(kSessionResults, QStringLiteral("ColumnWidth_") + QString::number(c),
                                 sgdSessionResults->colWidth(c));
            }
        } else {
            for (int c = 0; c < sgdLiveSections->colCount(); ++c) {
                ini.writeInteger(kLiveSections, QStringLiteral("ColumnWidth_") + QString::number(c),
                                 sgdLiveSections->colWidth(c));
                // Row 0 of this grid holds the headings, so its text serves as the column title.
                ini.writeString(kLiveSections, QStringLiteral("ColumnTitle_") + QString::number(c),
                                sgdLiveSections->cells(c, 0));
            }
        }
        return;
    default:
        break;
    }
    if (!key.Get)
        return;
    const QVariant v = key.Get();
    // An invalid value means there is nothing to save. The file keeps the entry it already has, if
    // any, instead of getting a 0 or an empty text.
    if (!v.isValid())
        return;
    switch (key.Kind) {
    case TKeyKind::Text:
        ini.writeString(key.Section, key.Key, v.toString());
        break;
    case TKeyKind::Integer:
    case TKeyKind::Color:
        ini.writeInteger(key.Section, key.Key, v.toInt());
        break;
    case TKeyKind::Boolean:
        ini.writeBool(key.Section, key.Key, v.toBool());
        break;
    case TKeyKind::Double:
        ini.writeFloat(key.Section, key.Key, v.toDouble());
        break;
    default:
        break;
    }
}

// Rebuilds the results grid from the saved pairs ColumnTitle_n and ColumnWidth_n. Titles and
// widths are first worked out in two lists of equal length and then handed to the grid in one go.
// NrColumn is looked up anew on each way out, because the position of "Nr" depends on the titles.
void TfrmMain::loadResultColumns(const lv::IniFile& ini)
{
    TResultsGridModel* m = sgdSessionResults->gridModel();
    NrColumn = m->indexOfTitle(u"Nr");
    // The width of column 0 is the sign that a layout was saved at all. Without it the grid gets
    // its standard titles, and "Nr" must be searched for again because they may have moved it.
    if (!ini.valueExists(kSessionResults, QStringLiteral("ColumnWidth_0"))) {
        SetResultTitles(qApp);
        NrColumn = m->indexOfTitle(u"Nr");
        return;
    }
    QStringList titles = m->titles();
    std::vector<int> widths;
    for (int c = 0; c < titles.size(); ++c)
        widths.push_back(sgdSessionResults->colWidth(c));
    // The saved columns are the grid's columns: default columns beyond them
    // would come back on every start. A saved file holds at most a few
    // hundred columns; a damaged one stops there.
    int saved = 0;
    // Counts widths from 0 up to the first gap: with entries 0, 1, 2 and 4 the result is 3 and the
    // last one is ignored. Widths are counted rather than titles, since a title may be empty.
    while (saved < 1000 && ini.valueExists(kSessionResults, QStringLiteral("ColumnWidth_") + QString::number(saved)))
        ++saved;
    // Both lists shrink together; they are indexed in step below, so their lengths must stay
    // equal.
    while (titles.size() > saved) {
        titles.removeLast();
        widths.pop_back();
    }
    for (int i = 0; i < saved; ++i) {
        QString title = ini.readString(kSessionResults, QStringLiteral("ColumnTitle_") + QString::number(i), {});
        // Adds columns the grid does not have yet: with 20 titles present and 22 saved, i = 20 and
        // i = 21 each add one. The new column starts with an empty title and the header's default
        // width, and keeps these if no title was saved.
        while (titles.size() <= i) {
            titles << QString();
            widths.push_back(sgdSessionResults->horizontalHeader()->defaultSectionSize());
        }
        // A column saved without a title keeps the one it has.
        if (title.isEmpty())
            continue;
        // A file that still says "LastTime" is carried over to the present title, so that a lookup
        // by "LapTime" finds the column.
        if (title == QLatin1String("LastTime"))
            title = QStringLiteral("LapTime");
        titles[i] = title;
        widths[size_t(i)] = ini.readInteger(kSessionResults, QStringLiteral("ColumnWidth_") + QString::number(i), 64);
    }
    // Titles go first because they set how many columns there are; a width can only be given to a
    // column that exists.
    m->setTitles(titles);
    for (int c = 0; c < titles.size(); ++c)
        sgdSessionResults->setColWidth(c, widths[size_t(c)]);
    NrColumn = m->indexOfTitle(u"Nr");
}

// ---- Save Settings -----------------------------------------------------------------

void TfrmMain::setCaptionProgress(const QString& text)
{
    setWindowTitle(text);
}

// Hidden boards are left out and the rest numbered without gaps. With three boards of which the
// second is hidden, the sections are TimingWindow_0 and TimingWindow_1 and the count is 2.
void TfrmMain::saveTimingWindows(lv::IniFile& ini)
{
    // Each visible scoreboard window saves itself as "TimingWindow_" + k. No
    // events are handled between boards: a board freed meanwhile would end the loop.
    int& boards = WindowCountOf(QStringLiteral("Scoreboard"));
    // This is a reference to the shared counter, so counting here also sets the value that the
    // TimingWindows row saves. Without the reset a second save would go on from the old count.
    boards = 0;
    for (const QPointer<QWidget>& board : WindowsOf(QStringLiteral("Scoreboard"))) {
        if (board && ScoreboardLink && !board->isHidden())
            ScoreboardLink->SaveSettings(board, ini, QStringLiteral("TimingWindow_") + QString::number(boards++));
    }
    // Has to follow the loop, since the row in step 12 reads the counter the loop has just filled.
    for (const TSettingKey& key : m_keys) {
        if (key.SaveStep == 12)
            writeSettingKey(ini, key);
    }
}

// Saves in a fixed order: input settings, car colours, separate windows, form state, then the
// table in steps 11 to 14 with the window counts in between. Most of it collects in one ini object
// that must reach the disk before the graph windows write and again at the end.
void TfrmMain::saveProgramSettings(QObject*)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    // T gives the seconds since the save began and D those since the current step began, both with
    // three decimals, for the progress shown in the caption.
    const auto T = [&total] { return QString::number(total.elapsed() / 1000.0, 'f', 3); };
    const auto D = [&step] { return QString::number(step.elapsed() / 1000.0, 'f', 3); };
    // Restarts the step timer and adds the text to the caption already there, so the last result
    // stays readable. An empty text only restarts the timer.
    const auto begin = [this, &step](const QString& text) {
        step.restart();
        if (!text.isEmpty())
            setCaptionProgress(windowTitle() + text);
    };

    // The decoder's own settings, then every car's colours.
    step.start();
    if (TimeGear)
        TimeGear->SaveSettings();
    setCaptionProgress(QStringLiteral("Saved Input Settings: ") + T() + QLatin1Char('.'));
    begin(QStringLiteral(" Saving Car Color Settings."));
    for (const TCompetitorInfo& c : LiveCompetitors)
        SaveCarColors(c);
    setCaptionProgress(QStringLiteral("Saved Car Color Settings: ") + T() + QStringLiteral(" (") + D() + QStringLiteral(")."));

    lv::IniFile ini(SettingsFileWithExtension(QStringLiteral(".ini")));
    // The map windows and the first scoreboard save their sections here when
    // they exist; they come with their own windows.
    if (TrackMapHooks.MapExists && TrackMapHooks.MapExists() && TrackMapHooks.WriteMapSettings) {
        begin(QStringLiteral(" Saving Primary Map Settings."));
        TrackMapHooks.WriteMapSettings(ini);
        setCaptionProgress(QStringLiteral("Saved Primary Map Settings: ") + T() + QStringLiteral(" (") + D()
                           + QStringLiteral(")."));
    }
    // The first scoreboard is saved under its own section "F7" and is not part of the numbered
    // TimingWindow_ sections that come later.
    if (QWidget* board = StartupWindow("F7"); board && ScoreboardLink) {
        begin(QStringLiteral(" Saving Scoreboard Settings."));
        ScoreboardLink->SaveSettings(board, ini, QStringLiteral("F7"));
        setCaptionProgress(QStringLiteral("Saved Scoreboard Settings: ") + T() + QStringLiteral(" (") + D() + QLatin1Char(')'));
    }
    if (RunningOrderLink) {
        begin(QStringLiteral(" Saving RunningOrder Settings."));
        RunningOrderLink->SaveSettings(ini);
        setCaptionProgress(QStringLiteral("Saved RunningOrder Settings: ") + T() + QStringLiteral(" (") + D()
                           + QLatin1Char(')'));
    }

    begin({});
    // The current directory belongs to the whole process and is not set back afterwards, so
    // relative paths used later start from the settings folder.
    QDir::setCurrent(QFileInfo(ini.fileName()).absolutePath());
    // Runs while the window is still in the state the user left it, before the NormalState row can
    // change it.
    lv::SaveFormState(this, ini);
    setCaptionProgress(QStringLiteral("Saved Form Settings: ") + T() + QStringLiteral(" (") + D() + QLatin1Char(')'));

    begin(QStringLiteral(" Saving Application Configuration Settings."));
    // Remembered here because the loop may restore the window; the end of the save compares with
    // it and puts the state back.
    const Qt::WindowStates formerState = windowState();
    for (const TSettingKey& key : m_keys) {
        // Both conditions count: a row for step 11 without kWriteP is not written in this pass.
        if (key.SaveStep != 11 || !(key.Use & kWriteP))
            continue;
        if (key.Kind == TKeyKind::NormalState) {
            // The rest of the save reads the window's normal placement.
            if (formerState & (Qt::WindowMaximized | Qt::WindowMinimized))
                setWindowState(formerState & ~(Qt::WindowMaximized | Qt::WindowMinimized));
            continue;
        }
        writeSettingKey(ini, key);
    }
    setCaptionProgress(QStringLiteral("Saved Application Configuration Settings: ") + T() + QStringLiteral(" (") + D()
                       + QLatin1Char(')'));

    begin(QStringLiteral(" Saving TimingWindows Settings."));
    saveTimingWindows(ini);
    setCaptionProgress(QStringLiteral("Saved TimingWindows Settings: ") + T() + QStringLiteral(" (") + D() + QLatin1Char(')'));

    begin(QStringLiteral(" Saving Maps Settings."));
    // The hook saves the map windows and returns how many there were. That number must be in place
    // before the step 13 row is written; without a hook it is 0.
    WindowCountOf(QStringLiteral("Map")) = TrackMapHooks.SaveMapWindows ? TrackMapHooks.SaveMapWindows(ini) : 0;
    for (const TSettingKey& key : m_keys) {
        if (key.SaveStep == 13)
            writeSettingKey(ini, key);
    }
    setCaptionProgress(QStringLiteral("Saved Maps Settings: ") + T() + QStringLiteral(" (") + D() + QLatin1Char(')'));

    begin(QStringLiteral(" Saving Graphs Settings."));
    // Each graph window writes its own section through its row; the file is
    // written first and read back after, so neither side loses the other's keys.
    if (const TWindowKind* graph = FindWindowKind(QStringLiteral("Graph")); graph && graph->SaveSettings) {
        // Writing the file and reading it back is only worth doing if a graph window still exists;
        // pointers to destroyed windows are null and do not count.
        bool any = false;
        for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("Graph")))
            any = any || w;
        if (any) {
            // The graph windows work on the file by name, not through ini. Entries still held in
            // memory must be on disk before they start, and the reload afterwards picks up their
            // sections, which the final updateFile would otherwise overwrite with the older
            // contents.
            ini.updateFile();
            for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("Graph"))) {
                if (w)
                    graph->SaveSettings(w, ini.fileName(), w->objectName());
            }
            ini.load(ini.fileName());
        }
    }
    for (const TSettingKey& key : m_keys) {
        if (key.SaveStep == 14)
            writeSettingKey(ini, key);
    }
    // Brings the step 14 rows to disk, along with whatever was collected since the last write.
    // When no graph window is open, this is the only updateFile call in the save.
    ini.updateFile();
    if (KestraBridgeHooks.SaveSettings)
        KestraBridgeHooks.SaveSettings();
    // Undoes the change made by the NormalState row. If the window was neither maximized nor
    // minimized, the states are equal and it is not touched.
    if (formerState != windowState())
        setWindowState(formerState);
    setCaptionProgress(QStringLiteral("Saved Settings: ") + T() + QStringLiteral(" (") + D() + QLatin1Char(')'));
}

// ---- Load Settings ------------------------------------------------------------------

void TfrmMain::LoadSettings(QObject* sender)
{
    // Both names are kept so they can be put back at the end. Otherwise the next save would go
    // into the file the user only wanted to read from.
    const QString oldFolder = ::ProgramFolder;
    const QString oldBase = ::SettingsBaseName;
    const bool self = sender == this;
    QString file = ProgramSettingsFile();
    if (!self) {
        // A hook in Dialogs takes the place of the built-in file dialog when it is set. Either way
        // an empty optional means the user cancelled; the lambda turns the empty string from the
        // built-in dialog into that.
        const std::optional<QString> chosen = Dialogs.OpenFile
            ? Dialogs.OpenFile(QStringLiteral("Load Settings"), QStringLiteral("Configuration (*.ini);;All Files (*)"), file)
            : [this, &file]() -> std::optional<QString> {
                  const QString f = lv::GetOpenFileName(this, QStringLiteral("Load Settings"), file,
                                                                 QStringLiteral("Configuration (*.ini);;All Files (*)"));
                  return f.isEmpty() ? std::nullopt : std::optional<QString>(f);
              }();
        // Leaving here needs no clean-up, because neither global has been changed yet.
        if (!chosen)
            return;
        file = *chosen;
    }
    ::ProgramFolder = QFileInfo(file).absolutePath() + QLatin1Char('/');
    ::SettingsBaseName = file;
    if (!self) {
        // The flag is up only while InitForm runs, so code reached from there can tell a load on
        // request from other calls. During this time ProgramFolder and SettingsBaseName point to
        // the chosen file.
        m_loadingSettings = true;
        InitForm(sender);
        m_loadingSettings = false;
    }
    // The clock and scoreboard windows read their sections again once they exist.
    ::ProgramFolder = oldFolder;
    ::SettingsBaseName = oldBase;
}

// ---- the settings archive ----------------------------------------------------------

namespace {

// An allow list: a file type not named here is not exported. A new kind of settings file needs its
// mask added to travel with the archive.
const char* const kArchiveMasks[] = {"*.ini", "*.tee", "*.dbg", "*.fields"};

} // namespace

// Collects the matching files in memory and writes them as one zip. The program folder itself is
// only read, unless the user puts the archive there.
void TfrmMain::mnuExportSettingsClick()
{
    const QString proposed = SettingsFileWithExtension(QStringLiteral("_Settings.zip"));
    const std::optional<QString> chosen = Dialogs.SaveFile
        ? Dialogs.SaveFile(QStringLiteral("Export program settings"), QStringLiteral("Zip Files (*.zip);;All Files (*)"), proposed)
        : [this, &proposed]() -> std::optional<QString> {
              const QString f = lv::GetSaveFileName(this, QStringLiteral("Export program settings"), proposed,
                                                             QStringLiteral("Zip Files (*.zip);;All Files (*)"));
              return f.isEmpty() ? std::nullopt : std::optional<QString>(f);
          }();
    if (!chosen)
        return;
    QString archive = *chosen;
    // Adds the ending only if the name has no suffix at all: "race" becomes "race.zip", but
    // "race.week1" already counts as having one and stays as typed.
    if (QFileInfo(archive).suffix().isEmpty())
        archive += QStringLiteral(".zip");
    // Files with credentials ("*.config") stay out of the archive.
    QList<lv::ZipWriteEntry> entries;
    const QDir folder(::ProgramFolder);
    QStringList masks;
    for (const char* m : kArchiveMasks)
        masks << QString::fromLatin1(m);
    // Looks at files directly in the program folder, not in subfolders, and sorts them by name so
    // the entries have a steady order.
    const QFileInfoList files = folder.entryInfoList(masks, QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : files) {
        QFile f(fi.absoluteFilePath());
        // A file that cannot be opened is left out without a message, and the export goes on with
        // the others.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The bare file name is stored without its folder, so the archive is flat and can be
        // unpacked into a program folder elsewhere.
        entries.push_back({fi.fileName(), f.readAll(), false});
    }
    QString error;
    if (!lv::writeZipArchive(archive, entries, &error))
        lv::ShowMessage(error, lv::MessageKind::Error, this);
}

// The reverse of the export: unpacks the chosen archive into the program folder and then lets the
// window take up the files.
void TfrmMain::mnuImportSettingsClick()
{
    const QString proposed = SettingsFileWithExtension(QStringLiteral("_Settings.zip"));
    const std::optional<QString> chosen = Dialogs.OpenFile
        ? Dialogs.OpenFile(QStringLiteral("Import program settings"), QStringLiteral("Zip Files (*.zip);;All Files (*)"), proposed)
        : [this, &proposed]() -> std::optional<QString> {
              const QString f = lv::GetOpenFileName(this, QStringLiteral("Import program settings"), proposed,
                                                             QStringLiteral("Zip Files (*.zip);;All Files (*)"));
              return f.isEmpty() ? std::nullopt : std::optional<QString>(f);
          }();
    if (!chosen)
        return;
    QString error;
    // Entries that would leave the program folder refuse the whole archive.
    if (!lv::ExtractUpdateArchive(*chosen, ::ProgramFolder, &error)) {
        // The return keeps the window as it is after a failed import; FormShow runs only once
        // extraction has succeeded.
        lv::ShowMessage(error, lv::MessageKind::Error, this);
        return;
    }
    // Runs the show handler by hand, since new files on disk do not change a window that is
    // already open.
    FormShow(nullptr);
}

// ---- Reset Fonts and Clean Registry -------------------------------------------------

void TfrmMain::ResetFonts()
{
    // Starts from the window's present font; an empty result means the dialog was cancelled, and
    // nothing has been changed by then.
    const std::optional<QFont> chosen = askFont(font());
    if (!chosen)
        return;
    const QFont f = *chosen;
    // Setting the font on the window is not enough: in Qt a child with a font of its own does not
    // take over its parent's. The widgets that get their own fonts from the settings are therefore
    // set one by one below.
    setFont(f);
    setResultsFont(f);
    // Called after the font change so the results panel is laid out with the new text size.
    pnlSessionResultsResize();
    lstAnnouncements->setFont(f);
    imgPitStatus->setFont(f);
    sgdLiveSections->setFont(f);
    sgdFastestSplits->setFont(f);
    // Every other window and its grids take the font too.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this)
            continue;
        w->setFont(f);
        // Table rows keep their height when the font changes, so it is taken from the metrics of
        // the new font; otherwise larger text would be cut off.
        const int row = QFontMetrics(f).height();
        for (QTableView* grid : w->findChildren<QTableView*>())
            grid->verticalHeader()->setDefaultSectionSize(row);
        // Hiding and showing sends the window through its hide and show events with the new font
        // in place. Windows that were hidden are skipped, so the reset does not make them appear.
        if (w->isVisible()) {
            w->hide();
            w->show();
        }
    }
}

// Asks first, and any answer but yes leaves the registry untouched.
void TfrmMain::CleanRegistry()
{
    // Old version entries go; the programs they name are never deleted from here.
    if (!lv::ConfirmYesNo(QStringLiteral("Delete Old Versions?"), this))
        return;
    lv::PurgeOldVersionEntries(false);
}
