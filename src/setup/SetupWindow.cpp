/*
 * Builds the settings window and carries values both ways between its boxes and the program's
 * global settings. The constructor makes the pages first, then the menu mirrors, colour labels and
 * registered pages, which look up their tabs by name. RefreshSettings copies the settings into the
 * boxes when the window is shown; FieldChanged, mirrorChanged and ApplySettings carry edits back,
 * number boxes through the store that boxStore picks. Mirrored options live in the main window's
 * menu items, and work outside this window goes through the SetupHost hooks, which may be unset.
 * Signal blockers and m_filling keep a refill from being taken for an edit.
 */
#include "setup/SetupWindow.h"

#include "feed/FeedGlobals.h"
#include "feed/FeedRecords.h"
#include "grid/ColumnHelp.h"
#include "grid/ColumnKeys.h"
#include "feed/InputThread.h"
#include "feed/TimeGear.h"
#include "model/DisplayState.h"
#include "model/Globals.h"
#include "model/LapDeltas.h"
#include "platform/Install.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/WindowHelpers.h"
#include "setup/SetupHost.h"
#include "setup/SetupValues.h"
#include "setup/TrackEditorPage.h"
#include "shell/MenuKind.h"
#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "util/NumberText.h"
#include "util/SystemInfo.h"
#include "util/TextUtils.h"

#include <QScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

// A QPointer turns null by itself when the window is deleted. SetupLink is set beside it in
// RegisterSetupWindow and has to be cleared by the destructor.
QPointer<TfrmSetup> frmSetup;

namespace {

// The low byte of a TColor is red, so 0x0000FF is pure red and not blue. ToQ takes the parts out
// one by one for that reason.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBtnFace = 0xF0F0F0;

// The list is built on the first call, so a page can be registered from another file's static
// initialiser without depending on the order in which files are initialised.
std::vector<TSetupPage>& RegisteredPages()
{
    static std::vector<TSetupPage> pages;
    return pages;
}

// Null while there is no shell; the callers here also test for an item that was not found before
// they use the result.
QAction* Item(const char* name)
{
    return Shell() ? Shell()->MenuItem(QString::fromLatin1(name)) : nullptr;
}

// A missing item reads as unchecked, which makes an InverseSplits box show as checked.
bool ItemChecked(const char* name)
{
    const QAction* a = Item(name);
    return a && a->isChecked();
}

// Never 0, so it can be divided by and handed to the conversions before a session has set its time
// resolution.
int32_t Resolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// The common form of the time boxes, with the decimals following the resolution: 12345 ticks are
// 12.345 at 1 ms and 1.2345 at 0.1 ms.
QString TicksText(double ticks)
{
    return TicksToSecondsText(ticks, Resolution(), 6, SetupTimeDecimals(Resolution()));
}

// Null both when the hook is not set and when it is set but has no thread to give. Callers test
// this one result and do without the feed server's address and port.
TInputThread* HostInputThread()
{
    return SetupHost().InputThread ? SetupHost().InputThread() : nullptr;
}

// White stands in while the hook is unset, so a label still has a colour to show.
TColor HostColor(const char* which)
{
    return SetupHost().Color ? SetupHost().Color(QString::fromLatin1(which)) : clWhite;
}

QColor ToQ(TColor c)
{
    return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c));
}

QStringList Split(const char* text, char separator)
{
    return QString::fromLatin1(text).split(QLatin1Char(separator));
}

} // namespace

// ---- the tables --------------------------------------------------------------------

std::span<const TMirrorRow> SetupMirrorRows()
{
    using K = TMirrorKind;
    // The rows must keep their addresses for the life of the program: m_mirrors and the signal
    // handlers refer to them, and mirrorChanged finds a control by comparing row addresses. In a
    // radio row the captions split at "|" and the items split at "," have to agree in number and
    // order, because the index of the chosen button picks the menu item.
    static const TMirrorRow rows[] = {
        {"tabGeneral", "ckMetric", "Metric", "mnuMetric", K::SetToggle, true},
        {"tabGeneral", "ckGridBorders", "Grid Borders", "mnuGridborders", K::SetToggle, true},
        {"tabGeneral", "ckShowMinutes", "m:ss.zzz", "mnuShowMinutes", K::SetToggle, true},
        {"tabGeneral", "ckExcludeOtherClasses", "Exclude Other Classes", "mnuExcludeOtherClasses", K::SetToggle, true},
        {"tabGeneral", "ckShadeRows", "Shade Rows", "mnuShadeRows", K::SetToggle, true},
        {"tabGeneral", "ckUseAlias", "Alternate Section Names", "mnuUseAlternateSectionNames", K::SetToggle, true},
        {"tabGeneral", "ckSectionRankByPercent", "Section Rank by %", "mnuSectionRankByPercent", K::SetToggle, true},
        {"tabGeneral", "ckDeltaPercentage", "Delta %", "mnuDeltaPercentage", K::SetToggle, true},
        {"tabGeneral", "ckLockDocking", "Lock Docking", "mnuDisableDocking", K::Click, false},
        {"tabGeneral", "rdoTimeDistance", "Time/Distance Race|Timed Race|Distance Race",
         "mnuTimeDistanceRace,mnuTimedRace,mnuDistanceRace", K::RadioClick, false},
        {"tabResults", "ckFullName", "Full Name", "mnuFullName", K::SetToggle, true},
        {"tabResults", "ckResultsShowAsSpeed", "Show As Speed", "mnuResultsShowAsSpeed", K::SetToggle, true},
        {"tabResults", "ckSortByQRank", "Sort by QRank", "mnuSortbyQRank", K::SetToggle, true},
        {"tabResults", "ckCarColorRows", "Car Color Row", "mnuCarColorRows", K::SetToggle, true},
        {"tabResults", "ckIncludeTowCar", "Include Tow Car", "mnuIncludeTowCar", K::SetToggle, true},
        {"tabLiveSections", "ckTrackSections", "Track Sections (Sn/Tn)", "mnuSnTn", K::SetToggle, false},
        {"tabLiveSections", "ckIntermediateSections", "Intermediates (In)", "mnuIn", K::SetToggle, false},
        {"tabLiveSections", "ckLogicalSections", "Logical Sections (Ln)", "mnuLn", K::SetToggle, false},
        {"tabLiveSections", "ckPitSections", "Pit Sections (Pn/Pxx)", "mnuPn", K::SetToggle, false},
        {"tabLiveSections", "ckSpeedSections", "Speed Traps", "mnuSpeedSections", K::SetToggle, false},
        {"tabLiveSections", "ckCustomSections", "Custom Sections", "mnuCustomSections", K::SetToggle, false},
        {"tabLiveSections", "ckTelemetryFields", "Telemetry Fields", "mnuTelemetry", K::SetToggle, false},
        {"tabLiveSections", "ckBasicFieldsOnly", "Basic Fields Only", "mnuBasicFieldsOnly", K::SetToggle, false},
        {"tabLiveSections", "ckResetOnNewSession", "Reset on New Session", "mnuResetonNewSession", K::SetToggle, false},
        {"tabLiveSections", "ckLiveSectionShowAllCars", "Show All Cars", "mnuShowAllLiveSections", K::SetToggle, false},
        {"tabLiveSections", "ckLiveSectionShowAsSpeed", "Show As Speed", "mnuAllAsSpeed", K::Click, false},
        {"tabLiveSections", "ckHideDeltas", "Hide Deltas", "mnuHideDeltas", K::SetToggle, false},
        {"tabLiveSections", "ckOnlyDeltas", "Only Deltas", "mnuOnlyDeltas", K::SetToggle, false},
        {"tabLiveSections", "ckClearSectionsOnNewLap", "Clear Sections on New Lap", "mnuClearSectionsonNewLap",
         K::SetToggle, false},
        {"tabLiveSections", "ckByTrackPosition", "Sort By Track Position", "mnuLiveSectionsByTrackPosition",
         K::SetToggle, false},
        {"tabLiveSections", "ckUseProjForP1", "\u00B1 P1 = Proj - P1 Time", "mnuUseProjTimeForP1", K::SetToggle, false},
        {"tabLiveSections", "rdoDeltaCalculation",
         "Delta vs. Session Best Splits|Delta vs. Personal Best Lap|Delta vs. P1 Best Lap", "mnuVsBS,mnuVsBL,mnuVsP1",
         K::RadioToggle, false},
        {"tabLiveSections", "rdoFastestSplits", "vs Session Optimal|vs P1 Optimal", "mnuvsOptimal,mnuvsP1Optimal",
         K::RadioFastest, false},
        {"tabLiveSections", "ckShowFastestSplits", "Fastest Splits Table", "mnuHideFastestSplits", K::InverseSplits, false},
        {"tabLiveSections", "ckShowTeamCar", "Team Car Comparisons", "mnuHideTeamCar", K::InverseSplits, false},
        {"tabLiveSections", "ckShowDeltaRank", "Delta Rank", "mnuHideDeltaRank", K::InverseSplits, false},
        // The main window calls the "Hide Team Live" item mnuHideTeamLive.
        {"tabLiveSections", "ckShowTeamCurrentLap", "Team Current Lap Row", "mnuHideTeamLive", K::InverseSplits, false},
    };
    return rows;
}

std::span<const TColorLabelRow> SetupColorLabelRows()
{
    using E = TLabelEvent;
    // The colour is given as a function and not as a value, so that each refresh reads the colour
    // in force at that moment. As with the mirror rows, the handlers and m_labels refer to the
    // rows themselves, so the table is static. Commands separated by commas run from left to
    // right.
    static const TColorLabelRow rows[] = {
        {"tabGeneral", "labSetBackgroundColor", "Background color", [] { return HostColor("Window"); }, nullptr, E::Click,
         "SetBackgroundColor", false, false},
        {"tabGeneral", "labTitleColor", "Column Title Color", [] { return TitleColor; }, nullptr, E::DoubleClick,
         "setTitleColor", true, false},
        {"tabGeneral", "labTeamColor", "Team Color", [] { return TeamCarColor; }, nullptr, E::DoubleClick,
         "SetTeamCarColor", true, false},
        {"tabGeneral", "labHighlightColor", "Follow Cars Color", [] { return HighlightColor; }, nullptr, E::DoubleClick,
         "setHighlightColor", true, false},
        {"tabGeneral", "labLappedCarColor", "Lapped Car Color", [] { return LappedCarColor; }, nullptr, E::DoubleClick,
         "SetLappedCarColor", true, false},
        {"tabGeneral", "labAnnouncements", "Announcements", [] { return HostColor("Announcement"); }, "Announcements",
         E::DoubleClick, "SetAnnouncementHightlightColor,SetAnnouncementFont", true, true},
        {"tabGeneral", "labSessionBestColor", "Session Best Color", [] { return SessionBestColor; }, nullptr, E::Click,
         "SetSessionBestColor", true, false},
        {"tabGeneral", "labPersonalBestColor", "Personal Best Color", [] { return PersonalBestColor; }, nullptr,
         E::DoubleClick, "SetPersonalBestColor", true, false},
        {"tabGeneral", "labShadeColor", "Shade Color", [] { return ShadedColor; }, nullptr, E::DoubleClick,
         "setShadeColor", true, false},
        {"tabGeneral", "labFlashColor", "Flash Color", [] { return HostColor("Flash"); }, nullptr, E::Click,
         "SetFlashColor", true, false},
        {"tabResults", "labResultsFont", "Results Font", [] { return HostColor("Window"); }, "Results", E::DoubleClick,
         "setFont", true, false},
        {"tabLiveSections", "labLiveSectionsFont", "Live Sections Font", [] { return HostColor("LiveSections"); },
         "LiveSections", E::DoubleClick, "SetLiveSectionsFont", true, false},
    };
    return rows;
}

// Has to be called before the window is constructed: placeRegisteredPages walks the list once,
// from the constructor, and a page registered later gets no widget in that window.
void RegisterSetupPage(TSetupPage page)
{
    RegisteredPages().push_back(std::move(page));
}

// ---- the colour label --------------------------------------------------------------

void TSetupColorLabel::SetColors(TColor background, TColor text)
{
    m_background = background;
    m_text = text;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQ(background));
    p.setColor(QPalette::WindowText, ToQ(text));
    setPalette(p);
    // A QLabel does not paint its Window colour by default, so without this the background set
    // above would not be seen.
    setAutoFillBackground(true);
}

void TSetupColorLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A release outside the label counts as a change of mind, as it does for a push button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void TSetupColorLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QLabel::mouseDoubleClickEvent(event);
    // Qt sends the press and release of the first click before the double click, so clicked is
    // emitted as well. That does no harm here because buildColorLabels connects each label to just
    // one of the two signals.
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

// ---- creation ----------------------------------------------------------------------

TfrmSetup::TfrmSetup(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSetup"));
    lv::markAsForm(this);
    lv::resizeWindow(this, QSize(760, 620));

    auto* layout = new QVBoxLayout(this);
    pgMain = new QTabWidget(this);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    // The pages scroll, so that the window fits a small screen with Apply in sight;
    // a page taller than the room scrolls down, not also sideways.
    QScrollArea* pages = lv::scrollableArea(pgMain, this);
    lv::widenForVerticalScrollBar(pages);
    layout->addWidget(pages, 1);

    // The order matters. The track editor page is handed ckIgnoreT, which the General page
    // creates. The mirrors and colour labels look for tabs and group boxes by object name, so the
    // pages must stand before them. Registered pages come last and go below what a tab already
    // holds.
    buildGeneralPage(addTab("tabGeneral", QStringLiteral("General")));
    buildResultsPage(addTab("tabResults", QStringLiteral("Session Results")));
    buildLiveSectionsPage(addTab("tabLiveSections", QStringLiteral("Live Sections")));
    buildPitStopsPage(addTab("tabPitStops", QStringLiteral("Pit Stops")));
    buildGraphingPage(addTab("tabGraphing", QStringLiteral("Graphing")));
    buildTrackMapPage(addTab("tabTrackmap", QStringLiteral("Track map")));
    buildTrackEditorPage(addTab("tabTrackEditor", QStringLiteral("Track Editor")));
    buildReportsPage(addTab("tabReports", QStringLiteral("Reports")));
    // Gets no more than its empty layout here; a registered page that names this tab can fill it.
    addTab("tabDatabase", QStringLiteral("Database"));
    buildGpsPage(addTab("tabGPSMap", QStringLiteral("GPS Map")));
    buildMirrors();
    buildColorLabels();
    placeRegisteredPages();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    bottom->addWidget(btnApply);
    layout->addLayout(bottom);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    pnlBufferLength = new QLabel(StatusBar);
    pnlBufferLength->setObjectName(QStringLiteral("pnlBufferLength"));
    StatusBar->addWidget(pnlBufferLength);
    layout->addWidget(StatusBar);

    connect(btnApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
    // Connected after the tabs were added, because adding the first tab to a QTabWidget already
    // emits currentChanged and the handlers use members that are set while building.
    connect(pgMain, &QTabWidget::currentChanged, this, [this](int index) { pgMainChange(index); });
    connect(pgReports, &QTabWidget::currentChanged, this, [this](int index) {
        setWindowTitle(QStringLiteral("Settings - ") + pgReports->tabText(index));
        if (pgReports->widget(index) && pgReports->widget(index)->objectName() == QLatin1String("tabF9"))
            tabF9Show();
    });
    // Comes last, since it hides tabs, fills the address box and sets texts on widgets that all
    // have to exist.
    FormCreate();
}

TfrmSetup::~TfrmSetup()
{
    // The link is cleared only while it still points here, so a window that has taken it over in
    // the meantime keeps it.
    if (SetupLink == this)
        SetupLink = nullptr;
}

// Each tab gets a vertical layout at once. The page builders cast tab->layout() to QVBoxLayout
// without a test, so another kind of layout here would break them.
QWidget* TfrmSetup::addTab(const char* name, const QString& caption)
{
    auto* tab = new QWidget(pgMain);
    tab->setObjectName(QString::fromLatin1(name));
    new QVBoxLayout(tab);
    pgMain->addTab(tab, caption);
    return tab;
}

// Searches by object name and not by caption, so captions can change freely. The result is null
// for an unknown name; SelectPage and placeRegisteredPages rely on that to skip the request.
QWidget* TfrmSetup::Tab(const QString& name) const
{
    for (int i = 0; i < pgMain->count(); ++i) {
        if (pgMain->widget(i)->objectName() == name)
            return pgMain->widget(i);
    }
    return nullptr;
}

QLayout* TfrmSetup::tabLayout(QWidget* tab) const
{
    return tab ? tab->layout() : nullptr;
}

// Neither widget is given a parent. The grid belongs to a group box, which adopts them when they
// are added and deletes them with itself. The returned pointer is for the member that the refresh
// and Apply use later.
QLineEdit* TfrmSetup::addBox(QGridLayout* grid, int row, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption);
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    // The name a refusal message gives the box.
    box->setProperty("Caption", caption);
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    return box;
}

void TfrmSetup::buildGeneralPage(QWidget* tab)
{
    auto* top = new QHBoxLayout;
    // The builders that follow count on this row being the first entry of the tab's layout: the
    // race type group and the colour labels of other pages are inserted at index 1, straight below
    // it.
    static_cast<QVBoxLayout*>(tab->layout())->addLayout(top);

    auto* folders = new QGroupBox(QStringLiteral("Folders and Feed"));
    auto* grid = new QGridLayout(folders);
    edtLogPath = addBox(grid, 0, "edtLogPath", QStringLiteral("Log Path"));
    edtDatabasePath = addBox(grid, 1, "edtDatabasePath", QStringLiteral("Database Path"));
    // The folder pickers and the clean-up of each folder (the Database page's handlers).
    const auto button = [](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption));
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnLogPath = button("btnLogPath", "Browse");
    btnDeleteLogfiles = button("btnDeleteLogfiles", "Clean");
    btnDatabasePath = button("btnDatabasePath", "Browse");
    btnDeleteSessionFiles = button("btnDeleteSessionFiles", "Clean");
    grid->addWidget(btnLogPath, 0, 2);
    grid->addWidget(btnDeleteLogfiles, 0, 3);
    grid->addWidget(btnDatabasePath, 1, 2);
    grid->addWidget(btnDeleteSessionFiles, 1, 3);
    edtAddress = new QComboBox;
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setEditable(true);
    // Without this, pressing Enter would add the typed text to the list. The list is meant to
    // change through updateAddressList and Ctrl+Delete, which keep the newest address on top and
    // avoid repeats.
    edtAddress->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(new QLabel(QStringLiteral("Address")), 2, 0);
    grid->addWidget(edtAddress, 2, 1);
    edtPort = addBox(grid, 3, "edtPort", QStringLiteral("Port"));
    cbxLocalAddr = new QComboBox;
    cbxLocalAddr->setObjectName(QStringLiteral("cbxLocalAddr"));
    cbxLocalAddr->setEditable(true);
    cbxLocalAddr->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(new QLabel(QStringLiteral("Local Address")), 4, 0);
    grid->addWidget(cbxLocalAddr, 4, 1);
    edtSessionFilter = addBox(grid, 5, "edtSessionFilter", QStringLiteral("Session Filter"));
    edtHighlightCar = addBox(grid, 6, "edtHighlightCar", QStringLiteral("Follow Cars"));
    edtReportDigits = addBox(grid, 7, "edtReportDigits", QStringLiteral("Report Digits"));
    auto* inRow = new QHBoxLayout;
    labInCount = new QLabel(QStringLiteral("0"));
    labInCount->setObjectName(QStringLiteral("labInCount"));
    btnResetInput = new QPushButton(QStringLiteral("Reset Input"));
    btnResetInput->setObjectName(QStringLiteral("btnResetInput"));
    // Has no caption yet: FormCreate sets the text, and showEvent decides each time whether the
    // button is enabled.
    btnLaunchTS = new QPushButton;
    btnLaunchTS->setObjectName(QStringLiteral("btnLaunchTS"));
    inRow->addWidget(labInCount, 1);
    inRow->addWidget(btnResetInput);
    inRow->addWidget(btnLaunchTS);
    grid->addLayout(inRow, 8, 0, 1, 2);
    top->addWidget(folders, 1);

    auto* options = new QGroupBox(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("grpGeneralOptions"));
    auto* ol = new QVBoxLayout(options);
    ck01ms = new QCheckBox(QStringLiteral("0.1 ms precision"));
    ck01ms->setObjectName(QStringLiteral("ck01ms"));
    ckIgnoreT = new QCheckBox(QStringLiteral("Ignore $T"));
    ckIgnoreT->setObjectName(QStringLiteral("ckIgnoreT"));
    ckDontLogTelemetry = new QCheckBox(QStringLiteral("Don't Log Telemetry"));
    ckDontLogTelemetry->setObjectName(QStringLiteral("ckDontLogTelemetry"));
    ckDoubleBuffered = new QCheckBox(QStringLiteral("Double Buffer"));
    ckDoubleBuffered->setObjectName(QStringLiteral("ckDoubleBuffered"));
    for (QCheckBox* c : {ck01ms, ckIgnoreT, ckDontLogTelemetry, ckDoubleBuffered})
        ol->addWidget(c);
    top->addWidget(options);

    auto* colors = new QGroupBox(QStringLiteral("Colors"));
    colors->setObjectName(QStringLiteral("grpGeneralColors"));
    // Left empty for buildColorLabels, which finds the group by its object name and casts this
    // layout to QGridLayout.
    new QGridLayout(colors);
    static_cast<QVBoxLayout*>(tab->layout())->addWidget(colors);
    static_cast<QVBoxLayout*>(tab->layout())->addStretch(1);

    // editingFinished comes with Enter or when the focus leaves, so a half-typed address is not
    // checked or connected to at every key. The port box works the same way, and both lead to one
    // check of address and port together.
    connect(edtAddress->lineEdit(), &QLineEdit::editingFinished, this, [this] { UpdateConnectionSettings(); });
    connect(edtPort, &QLineEdit::editingFinished, this, [this] { UpdateConnectionSettings(); });
    // Both the combo box and its inner line edit are watched, as a key press can be delivered to
    // either; eventFilter tests for both when it looks for Ctrl+Delete.
    edtAddress->lineEdit()->installEventFilter(this);
    edtAddress->installEventFilter(this);
    cbxLocalAddr->installEventFilter(this);
    connect(cbxLocalAddr, &QComboBox::currentTextChanged, this, [this] { cbxLocalAddrChange(); });
    connect(btnResetInput, &QPushButton::clicked, this, [this] { btnResetInputClick(); });
    connect(btnLaunchTS, &QPushButton::clicked, this, [this] { btnLaunchTSClick(); });
    // clicked comes from the user and not from setChecked, so filling the box does not set the
    // filter again.
    connect(ck01ms, &QCheckBox::clicked, this, [](bool on) {
        if (TimeGear)
            TimeGear->SetFilter(TTimeGear::fsTenthMs, on);
    });
    // The caption is negative and the setting positive, hence the inversion.
    connect(ckDontLogTelemetry, &QCheckBox::clicked, this, [](bool on) { LogTelemetry = !on; });
    connect(ckDoubleBuffered, &QCheckBox::clicked, this, [](bool on) {
        if (SetupHost().SetDoubleBuffered)
            SetupHost().SetDoubleBuffered(on);
    });
    // Acts at every change of the text, unlike the boxes around it, so the filter follows the
    // typing. A refill must therefore block the signal, as fillNumberBoxes does.
    connect(edtSessionFilter, &QLineEdit::textChanged, this, [this] { edtSessionFilterChange(); });
    connect(edtHighlightCar, &QLineEdit::editingFinished, this, [this] { setHighlightCar(); });
    connect(edtReportDigits, &QLineEdit::editingFinished, this, [this] { FieldChanged(edtReportDigits); });
}

void TfrmSetup::buildResultsPage(QWidget* tab)
{
    auto* top = new QHBoxLayout;
    static_cast<QVBoxLayout*>(tab->layout())->addLayout(top);
    auto* values = new QGroupBox(QStringLiteral("Results"));
    auto* grid = new QGridLayout(values);
    edtResultsDigits = addBox(grid, 0, "edtResultsDigits", QStringLiteral("Results Digits"));
    edtHoldTime = addBox(grid, 1, "edtHoldTime", QStringLiteral("Highlight Time"));
    edtLapsToAverage = addBox(grid, 2, "edtLapsToAverage", QStringLiteral("Laps To Average"));
    edtMaxLapTime = addBox(grid, 3, "edtMaxLapTime", QStringLiteral("Max LapTime"));
    edtTowThreshold = addBox(grid, 4, "edtTowThreshold", QStringLiteral("Tow Threshold"));
    edtRowsToShade = addBox(grid, 5, "edtRowsToShade", QStringLiteral("Rows to Group"));
    top->addWidget(values, 1);
    auto* options = new QGroupBox(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("grpResultsOptions"));
    // An empty layout that buildMirrors fills with the check boxes of the Results rows.
    new QVBoxLayout(options);
    top->addWidget(options);

    // The field editor: the keys not in the grid, the grid's titles, the builders.
    auto* fields = new QGroupBox(QStringLiteral("Fields"));
    auto* fl = new QGridLayout(fields);
    lbxFields = new QListWidget;
    lbxFields->setObjectName(QStringLiteral("lbxFields"));
    lbxSelected = new QListWidget;
    lbxSelected->setObjectName(QStringLiteral("lbxSelected"));
    fl->addWidget(new QLabel(QStringLiteral("Available Fields")), 0, 0);
    fl->addWidget(new QLabel(QStringLiteral("Selected Fields")), 0, 2);
    fl->addWidget(lbxFields, 1, 0, 6, 1);
    fl->addWidget(lbxSelected, 1, 2, 6, 1);
    const auto button = [](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnRight = button("btnRight", QStringLiteral(">"));
    btnLeft = button("btnLeft", QStringLiteral("<"));
    btnUP = button("btnUP", QStringLiteral("Up"));
    btnDown = button("btnDown", QStringLiteral("Down"));
    fl->addWidget(btnRight, 1, 1);
    fl->addWidget(btnLeft, 2, 1);
    fl->addWidget(btnUP, 3, 1);
    fl->addWidget(btnDown, 4, 1);
    auto* builders = new QHBoxLayout;
    builders->addWidget(new QLabel(QStringLiteral("TOP_")));
    edtTopLaps = new QLineEdit;
    edtTopLaps->setObjectName(QStringLiteral("edtTopLaps"));
    builders->addWidget(edtTopLaps);
    btnAddTopLaps = button("btnAddTopLaps", QStringLiteral("Add"));
    builders->addWidget(btnAddTopLaps);
    cbxFieldType = new QComboBox;
    cbxFieldType->setObjectName(QStringLiteral("cbxFieldType"));
    cbxFieldType->setEditable(true);
    cbxFieldType->addItems({QStringLiteral("BL_"), QStringLiteral("BLD_"), QStringLiteral("BS_"), QStringLiteral("BSD_")});
    // No type is chosen at first. The text set next is a prompt that is not among the entries, so
    // AddCustomField refuses it until a real type is picked or typed.
    cbxFieldType->setCurrentIndex(-1);
    cbxFieldType->setEditText(QStringLiteral("Field Type"));
    cbxFieldSection = new QComboBox;
    cbxFieldSection->setObjectName(QStringLiteral("cbxFieldSection"));
    cbxFieldSection->setEditable(true);
    // This exact word is what AddCustomField compares with to see that no section was chosen; the
    // two must stay the same.
    cbxFieldSection->setEditText(QStringLiteral("Select"));
    cbxFieldSection->installEventFilter(this);
    btnAddCustomField = button("btnAddCustomField", QStringLiteral("Add"));
    builders->addWidget(cbxFieldType);
    builders->addWidget(cbxFieldSection);
    builders->addWidget(btnAddCustomField);
    fl->addLayout(builders, 7, 0, 1, 3);
    static_cast<QVBoxLayout*>(tab->layout())->addWidget(fields, 1);

    connect(lbxFields, &QListWidget::itemDoubleClicked, this, [this] { addField(); });
    connect(lbxSelected, &QListWidget::itemDoubleClicked, this, [this] { removeField(); });
    connect(btnRight, &QPushButton::clicked, this, [this] { addField(); });
    connect(btnLeft, &QPushButton::clicked, this, [this] { removeField(); });
    connect(btnUP, &QPushButton::clicked, this, [this] { btnUPClick(); });
    connect(btnDown, &QPushButton::clicked, this, [this] { btnDownClick(); });
    connect(btnAddTopLaps, &QPushButton::clicked, this, [this] { addTopAverageLaptimes(); });
    connect(btnAddCustomField, &QPushButton::clicked, this, [this] { AddCustomField(); });
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the release that updates the hint.
    lbxFields->viewport()->installEventFilter(this);
    lbxSelected->viewport()->installEventFilter(this);

    // Leaving one of these boxes calls FieldChanged, which stores some values at once and for the
    // others, such as Max LapTime, just marks the box as edited.
    for (QLineEdit* box : {edtResultsDigits, edtHoldTime, edtLapsToAverage, edtMaxLapTime, edtTowThreshold, edtTopLaps})
        connect(box, &QLineEdit::editingFinished, this, [this, box] { FieldChanged(box); });
    // Stored while typing, so typing 25 sets 2 first and then 25. An emptied box leaves the last
    // number in force.
    connect(edtRowsToShade, &QLineEdit::textChanged, this, [this] { UpdateRowsToShade(); });
    // Left, the box shows the value in use (clamped, or kept for a text that is no number).
    connect(edtRowsToShade, &QLineEdit::editingFinished, this, [this] {
        // Blocked because writing the number back would otherwise run UpdateRowsToShade again for
        // a text that is no edit.
        const QSignalBlocker block(edtRowsToShade);
        edtRowsToShade->setText(QString::number(RowsToShade));
    });
}

void TfrmSetup::buildLiveSectionsPage(QWidget* tab)
{
    auto* top = new QHBoxLayout;
    static_cast<QVBoxLayout*>(tab->layout())->addLayout(top);
    auto* values = new QGroupBox(QStringLiteral("Live Sections"));
    auto* grid = new QGridLayout(values);
    edtLiveSectionDigits = addBox(grid, 0, "edtLiveSectionDigits", QStringLiteral("Live Section Digits"));
    edtPaceThreshold = addBox(grid, 1, "edtPaceThreshold", QStringLiteral("Pace Threshold"));
    edtBrakeThreshold = addBox(grid, 2, "edtBrakeThreshold", QStringLiteral("Brake Threshold"));
    edtThrottleThreshold = addBox(grid, 3, "edtThrottleThreshold", QStringLiteral("Throttle Threshold"));
    edtSteeringThreshold = addBox(grid, 4, "edtSteeringThreshold", QStringLiteral("Steering Threshold"));
    top->addWidget(values);
    auto* options = new QGroupBox(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("grpLiveSectionsOptions"));
    // buildMirrors lays this grid out: check boxes in columns 0 and 1, the two radio groups in
    // columns 2 and 3.
    new QGridLayout(options);
    top->addWidget(options, 1);
    auto* delta = new QLabel(QStringLiteral("Delta Colors also used by Track Map. Set on Track Tab."));
    delta->setObjectName(QStringLiteral("labLiveSectionsDeltaColors"));
    // The label is not kept in a member; eventFilter knows it by its object name and answers a
    // double click by opening the track map page.
    delta->installEventFilter(this);
    static_cast<QVBoxLayout*>(tab->layout())->addWidget(delta);
    static_cast<QVBoxLayout*>(tab->layout())->addStretch(1);
    for (QLineEdit* box :
         {edtLiveSectionDigits, edtPaceThreshold, edtBrakeThreshold, edtThrottleThreshold, edtSteeringThreshold})
        connect(box, &QLineEdit::editingFinished, this, [this, box] { FieldChanged(box); });
}

void TfrmSetup::buildPitStopsPage(QWidget* tab)
{
    // The pit-stop settings the refresh fills and Apply reads; the fuel-economy
    // page adds its own widget below them.
    auto* values = new QGroupBox(QStringLiteral("Pit Stops"));
    values->setObjectName(QStringLiteral("grpPitStopSettings"));
    auto* grid = new QGridLayout(values);
    edtPitStopDigits = addBox(grid, 0, "edtPitStopDigits", QStringLiteral("Pit Stop Digits"));
    edtPitStopRange = addBox(grid, 1, "edtPitStopRange", QStringLiteral("Range"));
    edtFuelFlowRate = addBox(grid, 2, "edtFuelFlowRate", QStringLiteral("Fuel Rate"));
    // Like the fuel fields' units, the caption stays in US units whatever the metric option.
    grid->addWidget(new QLabel(QStringLiteral("gal/s")), 2, 2);
    edtMinimumPitStopTime = addBox(grid, 3, "edtMinimumPitStopTime", QStringLiteral("Minimum Pit Stop Time"));
    tab->layout()->addWidget(values);
    connect(edtPitStopDigits, &QLineEdit::editingFinished, this, [this] { FieldChanged(edtPitStopDigits); });
}

void TfrmSetup::buildGraphingPage(QWidget* tab)
{
    // Only the section list acts: at most one section checked.
    auto* list = new QListWidget(tab);
    list->setObjectName(QStringLiteral("SectionList"));
    tab->layout()->addWidget(list);
    // The clicked item is set to checked whatever its state was, so a second click on it leaves it
    // checked and does not clear the choice. The other items are cleared in the same pass.
    connect(list, &QListWidget::itemClicked, this, [list](QListWidgetItem* clicked) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(list->item(i) == clicked ? Qt::Checked : Qt::Unchecked);
    });
}

void TfrmSetup::buildTrackEditorPage(QWidget* tab)
{
    // Made here and not inside the page, because boxStore and ApplySettings treat it like the
    // other time boxes. It needs its own Caption property, which addBox would have set, for the
    // text of a refusal.
    edtMaxTrackTime = new QLineEdit;
    edtMaxTrackTime->setObjectName(QStringLiteral("edtMaxTrackTime"));
    edtMaxTrackTime->setProperty("Caption", QStringLiteral("Max Track Time"));
    TrackEditor = new TTrackEditorPage(*this, ckIgnoreT, edtMaxTrackTime);
    tab->layout()->addWidget(TrackEditor);
}

void TfrmSetup::buildReportsPage(QWidget* tab)
{
    pgReports = new QTabWidget(tab);
    pgReports->setObjectName(QStringLiteral("pgReports"));
    tab->layout()->addWidget(pgReports);
    const std::pair<const char*, const char*> pages[] = {
        {"tabF1", "F1 - Best Splits"}, {"tabF2", "F2 - Best Traps"},   {"tabF3", "F3 - Lap Times"},
        {"tabF4", "F4 - Best Laps"},   {"tabF6", "F6 - Timecards"},    {"tabF8", "F8 - Lap Chart"},
        {"tabF9", "F9 - Running Order"}, {"tabSF2", "SF2 - Pit Stop Report"},
        {"tabDriverPerformance", "Driver Performance"}, {"tabStints", "Stints"}};
    for (const auto& [name, caption] : pages) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        auto* pl = new QVBoxLayout(page);
        // The running-order page alone gets check boxes, and they are placed above the row of
        // buttons that each page receives.
        if (QLatin1String(name) == QLatin1String("tabF9")) {
            ckF9ShowDetails = new QCheckBox(QStringLiteral("Show Details"));
            ckF9ShowDetails->setObjectName(QStringLiteral("ckF9ShowDetails"));
            ckF9HighlightGap = new QCheckBox(QStringLiteral("Highlight Gap"));
            ckF9HighlightGap->setObjectName(QStringLiteral("ckF9HighlightGap"));
            ckF9ShadedRows = new QCheckBox(QStringLiteral("Shaded Rows"));
            ckF9ShadedRows->setObjectName(QStringLiteral("ckF9ShadedRows"));
            for (QCheckBox* c : {ckF9ShowDetails, ckF9HighlightGap, ckF9ShadedRows})
                pl->addWidget(c);
        }
        // The report pages' buttons act only on the running-order page.
        auto* buttons = new QHBoxLayout;
        for (const char* b : {"Font", "Open Window", "Save CSV"}) {
            auto* button = new QPushButton(QString::fromLatin1(b));
            buttons->addWidget(button);
            const QString which = QString::fromLatin1(b);
            const bool f9 = QLatin1String(name) == QLatin1String("tabF9");
            // The name and the flag are captured by value because both belong to the loop. The
            // running-order window is looked up at the click and not here, so it may be created or
            // closed after this page is built.
            connect(button, &QPushButton::clicked, this, [which, f9] {
                if (!f9 || !RunningOrderLink || !RunningOrderLink->Window())
                    return;
                QWidget* order = RunningOrderLink->Window();
                const auto click = [order](const char* item) {
                    if (auto* a = order->findChild<QAction*>(QString::fromLatin1(item)))
                        a->trigger();
                };
                if (which == QLatin1String("Font")) {
                    click("mnuFont");
                } else if (which == QLatin1String("Open Window")) {
                    order->show();
                } else {
                    // The menu item goes first, so that the main window does its own part of
                    // opening the report. If the window is hidden afterwards, as when the item
                    // toggles a window that was already open, a second trigger brings it back. The
                    // CSV item is triggered once that is done.
                    if (QAction* a = Item("mnuRunningOrder"))
                        a->trigger();
                    if (!order->isVisible()) {
                        if (QAction* a = Item("mnuRunningOrder"))
                            a->trigger();
                    }
                    click("mnuSaveCSV");
                }
            });
        }
        pl->addLayout(buttons);
        pl->addStretch(1);
        pgReports->addTab(page, QString::fromLatin1(caption));
    }
    // The box itself is the receiver, so the connection ends with it. Listening to clicked lets
    // tabF9Show set the boxes from the actions without triggering those actions in return.
    const auto follow = [](QCheckBox* box, const char* item) {
        connect(box, &QCheckBox::clicked, box, [item] {
            if (!RunningOrderLink || !RunningOrderLink->Window())
                return;
            if (auto* a = RunningOrderLink->Window()->findChild<QAction*>(QString::fromLatin1(item)))
                a->trigger();
        });
    };
    follow(ckF9ShowDetails, "mnuShowDetails");
    follow(ckF9HighlightGap, "mnuHighlightGap");
    follow(ckF9ShadedRows, "mnuShadedRows");
}

// Makes one control for each table row and puts it on its page. The row decides everything, so a
// new option needs a row and no code here, provided its tab is one of the three with a place for
// mirrors.
void TfrmSetup::buildMirrors()
{
    int liveRow = 0;
    for (const TMirrorRow& row : SetupMirrorRows()) {
        QWidget* tab = Tab(QString::fromLatin1(row.Tab));
        const QString name = QString::fromLatin1(row.Control);
        QWidget* control = nullptr;
        const bool radio = row.Kind == TMirrorKind::RadioClick || row.Kind == TMirrorKind::RadioToggle
            || row.Kind == TMirrorKind::RadioFastest;
        if (radio) {
            auto* group = new lv::RadioGroup(QString(), QString::fromUtf8(row.Caption).split(QLatin1Char('|')));
            group->setObjectName(name);
            // While m_filling is set, the change comes from fillMirrors reading the menu, and
            // passing it on would send the menu its own state back. The row lives in a static
            // table, so the handler can refer to it after this loop has ended.
            connect(group, &lv::RadioGroup::itemIndexChanged, this, [this, &row] {
                if (!m_filling)
                    mirrorChanged(row);
            });
            control = group;
        } else {
            auto* box = new QCheckBox(QString::fromUtf8(row.Caption));
            box->setObjectName(name);
            // A box the refresh sets already agrees with its item: applying every
            // option once more for it would change nothing and double a click's cost.
            connect(box, &QCheckBox::toggled, this, [this, &row] {
                if (!m_filling)
                    mirrorChanged(row);
            });
            control = box;
        }
        const QString tabName = QString::fromLatin1(row.Tab);
        if (tabName == QLatin1String("tabGeneral")) {
            if (radio) {
                // Index 1 puts the race type group between the top row and the colour group.
                static_cast<QVBoxLayout*>(tab->layout())->insertWidget(1, control);
            } else {
                tab->findChild<QGroupBox*>(QStringLiteral("grpGeneralOptions"))->layout()->addWidget(control);
            }
        } else if (tabName == QLatin1String("tabResults")) {
            tab->findChild<QGroupBox*>(QStringLiteral("grpResultsOptions"))->layout()->addWidget(control);
        } else {
            auto* grid = static_cast<QGridLayout*>(
                tab->findChild<QGroupBox*>(QStringLiteral("grpLiveSectionsOptions"))->layout());
            if (radio) {
                // The comparison adds 0 or 1: the delta choice goes to column 2 and the
                // fastest-splits choice to column 3. Each spans ten rows so that a tall group does
                // not stretch the rows of the check boxes.
                grid->addWidget(control, 0, 2 + (row.Kind == TMirrorKind::RadioFastest), 10, 1, Qt::AlignTop);
            } else {
                // Twelve boxes to a column: the box counted as 11 lands in row 11 of column 0, the
                // next in row 0 of column 1. The table has 20 such boxes; more than 24 would run
                // into column 2, where the radio groups begin.
                grid->addWidget(control, liveRow % 12, liveRow / 12);
                ++liveRow;
            }
        }
        // Row and control are kept as a pair for both directions: fillMirrors walks the pairs,
        // mirrorChanged searches them for the control of a row.
        m_mirrors.emplace_back(&row, control);
    }
}

void TfrmSetup::buildColorLabels()
{
    int generalCount = 0;
    for (const TColorLabelRow& row : SetupColorLabelRows()) {
        auto* label = new TSetupColorLabel(QString::fromLatin1(row.Caption));
        label->setObjectName(QString::fromLatin1(row.Control));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(28);
        label->setFrameShape(QFrame::Box);
        QWidget* tab = Tab(QString::fromLatin1(row.Tab));
        if (QLatin1String(row.Tab) == QLatin1String("tabGeneral")) {
            auto* grid = static_cast<QGridLayout*>(tab->findChild<QGroupBox*>(QStringLiteral("grpGeneralColors"))->layout());
            // Four labels to a row: the tenth, counted as 9, goes to row 2, column 1.
            grid->addWidget(label, generalCount / 4, generalCount % 4);
            ++generalCount;
        } else {
            // Just below the first entry of the page, the row that holds its group boxes.
            static_cast<QVBoxLayout*>(tab->layout())->insertWidget(1, label);
        }
        // Each label reacts to the one event its row names. Connecting both would run the commands
        // more than once for a double click.
        if (row.Event == TLabelEvent::Click)
            connect(label, &TSetupColorLabel::clicked, this, [this, &row] { colorLabelAction(row); });
        else
            connect(label, &TSetupColorLabel::doubleClicked, this, [this, &row] { colorLabelAction(row); });
        m_labels.emplace_back(&row, label);
    }
}

void TfrmSetup::placeRegisteredPages()
{
    for (const TSetupPage& page : RegisteredPages()) {
        QWidget* tab = Tab(page.Tab);
        // A page that names an unknown tab or has no Create is left out completely, so its Refresh
        // and Show are not called either.
        if (!tab || !page.Create)
            continue;
        QWidget* widget = page.Create(*this);
        if (widget)
            tab->layout()->addWidget(widget);
        // Stored even when Create returned null. Refresh and Show are then called with that null,
        // so a page that creates no widget must be ready for it.
        m_pages.push_back({page, widget});
    }
}

void TfrmSetup::FormCreate()
{
    btnSelectMyClass = new QPushButton(QStringLiteral("Select My Class"), this);
    btnSelectMyClass->setObjectName(QStringLiteral("btnSelectMyClass"));
    btnSelectMyClass->hide();
    // Hiding a tab leaves its widgets in place. RefreshSettings still fills the boxes of these
    // pages, and Apply still stores several of them, so the builders of hidden pages cannot be
    // dropped without changing those two.
    for (const char* name : {"tabLiveSections", "tabPitStops", "tabGraphing", "tabReports"})
        pgMain->setTabVisible(pgMain->indexOf(Tab(QString::fromLatin1(name))), false);
    for (const char* name : {"tabDriverPerformance", "tabStints"}) {
        for (int i = 0; i < pgReports->count(); ++i) {
            if (pgReports->widget(i)->objectName() == QLatin1String(name))
                pgReports->setTabVisible(i, false);
        }
    }
    // The box stays in existence, unchecked and out of sight, because the track editor page was
    // given a pointer to it.
    ckIgnoreT->setChecked(false);
    ckIgnoreT->setEnabled(false);
    ckIgnoreT->hide();
    pgMain->setTabVisible(pgMain->indexOf(Tab(QStringLiteral("tabGPSMap"))), true);
    pgMain->setTabVisible(pgMain->indexOf(Tab(QStringLiteral("tabDatabase"))), true);
    btnLaunchTS->setVisible(true);
    btnLaunchTS->setText(QStringLiteral("KESTRA"));
    const QStringList addresses = ReadServerAddresses(ServerAddressFile());
    {
        const QSignalBlocker block(edtAddress);
        edtAddress->addItems(addresses);
        // Adding entries to an empty combo box selects the first. The selection is taken back and
        // the text emptied, so that the box does not name a server before RefreshSettings or
        // ShowConfiguration puts in the one in use.
        edtAddress->setCurrentIndex(-1);
        edtAddress->setEditText(QString());
    }
    {
        // Quietly, as pgMainChange would change the title and run the page's show step before the
        // window has been filled.
        const QSignalBlocker block(pgMain);
        pgMain->setCurrentIndex(0);
    }
    setWindowTitle(QStringLiteral("Setup"));
}

// The name is appended as it is, so ProgramFolder has to end with a separator.
QString TfrmSetup::ServerAddressFile()
{
    return lv::ProgramFolder + QStringLiteral("ServerAddress.txt");
}

// The entries of the combo box are the only copy of the list in memory. Those who change it take
// this copy, edit it and put the result back into the box.
QStringList TfrmSetup::AddressList() const
{
    QStringList list;
    for (int i = 0; i < edtAddress->count(); ++i)
        list << edtAddress->itemText(i);
    return list;
}

// ---- showing, hiding, keys, pages --------------------------------------------------

void TfrmSetup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, as when a minimised window is restored.
    // Refilling then would throw away what the user has typed and not yet applied.
    if (event->spontaneous())
        return;
    // Asked again on each show, since the module can appear or go after this window was built.
    btnLaunchTS->setEnabled(SetupHost().KestraModule && SetupHost().KestraModule());
    RefreshSettings();
    // Showing the window does not change the current tab, so no currentChanged arrives and the
    // page's own show step has to be run from here. It follows the refresh so that it works on
    // filled boxes.
    pageShown(pgMain->currentIndex());
}

void TfrmSetup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Hands the focus back to the main window, but not for a minimise, which is spontaneous, nor
    // while the main window is itself hidden, as activating it would then be pointless.
    if (!event->spontaneous() && Shell() && Shell()->Window() && Shell()->Window()->isVisible())
        Shell()->Window()->activateWindow();
}

void TfrmSetup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closing applies nothing: edits that wait for Apply are replaced by the settings when the
        // window is shown again.
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Serves all watched widgets in one place. Ctrl+Delete in the address box is the one event it
// keeps; the others are acted on and then passed to the base class, so the widgets still handle
// them in the usual way.
bool TfrmSetup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == edtAddress || watched == edtAddress->lineEdit())) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            // The list keeps its place in the file until the next list update writes it.
            const QString text = edtAddress->currentText();
            QStringList list = AddressList();
            if (RemoveAddress(list, text)) {
                // Clearing and refilling would otherwise report selections and texts that nobody
                // chose.
                const QSignalBlocker block(edtAddress);
                edtAddress->clear();
                edtAddress->addItems(list);
                edtAddress->setCurrentIndex(-1);
                // clear() empties the text as well, so what stood in the box is put back even
                // though its entry has gone from the list.
                edtAddress->setEditText(text);
            }
            // Kept from the line edit even when no entry matched, since Ctrl+Delete there erases
            // text up to the end of the word.
            return true;
        }
    }
    // The filter runs before the combo box sees the press, so the list is up to date by the time
    // it drops down.
    if (watched == cbxLocalAddr && event->type() == QEvent::MouseButtonPress)
        cbxLocalAddrDropDown();
    if (watched == cbxFieldSection && event->type() == QEvent::MouseButtonPress)
        UpdateSectionsList();
    // A double click on the box stands in for a button that loads a track map.
    if (watched == edtTrackMap && event->type() == QEvent::MouseButtonDblClick)
        LoadTrackMap();
    if (event->type() == QEvent::KeyPress) {
        // The key goes on to the box either way.
        for (QLineEdit* box : m_gpsBoxes) {
            if (watched == box) {
                auto* key = static_cast<QKeyEvent*>(event);
                AdjustGPSSettings(box, key->key(), key->modifiers());
            }
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // By the release, the press has already made the clicked row the current one, so the hint
        // describes that row.
        if (watched == lbxFields->viewport())
            UpdateHint(lbxFields);
        else if (watched == lbxSelected->viewport())
            UpdateHint(lbxSelected);
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched->objectName() == QLatin1String("labLiveSectionsDeltaColors"))
        pgMain->setCurrentWidget(Tab(QStringLiteral("tabTrackmap")));
    return QWidget::eventFilter(watched, event);
}

void TfrmSetup::pgMainChange(int index)
{
    setWindowTitle(QStringLiteral("Settings - ") + pgMain->tabText(index));
    // The title is set first; a page's show step runs after it. The same step is used by showEvent
    // and SelectPage, which have no tab change to react to.
    pageShown(index);
}

void TfrmSetup::pageShown(int index)
{
    QWidget* tab = pgMain->widget(index);
    if (!tab)
        return;
    const QString name = tab->objectName();
    if (name == QLatin1String("tabGeneral"))
        tabGeneralShow();
    if (name == QLatin1String("tabGPSMap"))
        tabGPSMapShow();
    if (name == QLatin1String("tabTrackEditor"))
        TrackEditor->tabTrackEditorShow(true);
    if (name == QLatin1String("tabReports") && pgReports->currentWidget()
        && pgReports->currentWidget()->objectName() == QLatin1String("tabF9"))
        tabF9Show();
    // Called after the built-in pages' steps. More than one registered page may share a tab, and
    // each of them gets its call.
    for (const TPlacedPage& page : m_pages) {
        if (page.Page.Tab == name && page.Page.Show)
            page.Page.Show(page.Widget);
    }
}

void TfrmSetup::SelectPage(const QString& page)
{
    QWidget* tab = Tab(page);
    if (!tab)
        return;
    // QTabWidget sends no currentChanged for the tab that is already current, so the page's show
    // step is called directly; in the other case the signal leads to it.
    if (pgMain->currentWidget() == tab)
        pageShown(pgMain->indexOf(tab));
    else
        pgMain->setCurrentWidget(tab);
}

void TfrmSetup::ShowConfiguration(const QString& logPath, const QString& databasePath, const QString& address,
                                  const QString& port)
{
    edtLogPath->setText(logPath);
    edtDatabasePath->setText(databasePath);
    // Without a feed thread there is no server for these two boxes to describe, and their texts
    // are left alone.
    if (HostInputThread()) {
        const QSignalBlocker block(edtAddress);
        edtAddress->setEditText(address);
        edtPort->setText(port);
    }
    // If the window was hidden, this runs RefreshSettings through showEvent, which fills the same
    // boxes again from the settings in force. On a window already in view the texts given above
    // stay.
    show();
    raise();
    activateWindow();
}

void TfrmSetup::ShowInCount(int records)
{
    labInCount->setText(QString::number(records));
}

void TfrmSetup::RefreshTrackEditor()
{
    // Skipped while the page is out of sight, because pageShown brings it up to date when it is
    // opened.
    if (isVisible() && pgMain->currentWidget() == Tab(QStringLiteral("tabTrackEditor")))
        TrackEditor->tabTrackEditorShow(false);
}

void TfrmSetup::ShowBufferLength(qsizetype characters)
{
    pnlBufferLength->setText(QString::number(characters));
}

void TfrmSetup::tabGeneralShow()
{
    if (TimeGear) {
        // Reads the filter afresh each time the page opens, as it can be changed elsewhere than in
        // this box.
        const QSignalBlocker block(ck01ms);
        ck01ms->setChecked(TimeGear->Filter(TTimeGear::fsTenthMs));
    }
}

void TfrmSetup::tabF9Show()
{
    // Without a running-order window there is no state to read, and the boxes keep what they last
    // showed.
    if (!RunningOrderLink || !RunningOrderLink->Window())
        return;
    QWidget* order = RunningOrderLink->Window();
    const std::pair<QCheckBox*, const char*> pairs[] = {
        {ckF9ShowDetails, "mnuShowDetails"}, {ckF9HighlightGap, "mnuHighlightGap"}, {ckF9ShadedRows, "mnuShadedRows"}};
    for (const auto& [box, item] : pairs) {
        const QSignalBlocker block(box);
        if (const auto* a = order->findChild<QAction*>(QString::fromLatin1(item)))
            box->setChecked(a->isChecked());
    }
}

// ---- the refresh -------------------------------------------------------------------

void TfrmSetup::RefreshSettings()
{
    // 1. Folders and the feed server.
    edtLogPath->setText(LogPath);
    // setText emits no editingFinished, so filling the boxes connected to that signal stores
    // nothing. Boxes connected to textChanged need a blocker, as further down. Texts typed but not
    // yet applied are overwritten by this pass.
    edtDatabasePath->setText(DatabasePath);
    if (TInputThread* thread = HostInputThread()) {
        const QSignalBlocker block(edtAddress);
        edtAddress->setEditText(thread->SocketAddress());
        edtPort->setText(thread->SocketPort());
    }
    // 2. Colour and font labels.
    fillColorLabels();
    // 3. The number boxes.
    fillNumberBoxes();
    // 4. Boxes this version does not use.
    for (QLineEdit* box : {edtPaceThreshold, edtBrakeThreshold, edtThrottleThreshold, edtSteeringThreshold})
        box->hide();
    // 6. The results columns.
    fillResultFields();
    // 5. and 7. The mirrored options.
    fillMirrors();
    {
        // Otherwise each refresh would store the box back into the setting through
        // UpdateRowsToShade.
        const QSignalBlocker block(edtRowsToShade);
        edtRowsToShade->setText(QString::number(RowsToShade));
    }
    {
        // The box tells whether there is a custom track record; ticking it from here must not pass
        // for a click by the user.
        const QSignalBlocker block(TrackEditor->ckCustomT);
        TrackEditor->ckCustomT->setChecked(!CustomTrackRecord.isEmpty());
    }
    for (const TPlacedPage& page : m_pages) {
        if (page.Page.Refresh)
            page.Page.Refresh(page.Widget);
    }
    // 8. The primary map's page.
    fillTrackMap();
    // 9.
    edtHighlightCar->setText(TeamCars);
    // Two decimals at either resolution, unlike the other pit-stop times, which go through
    // TicksText.
    edtMinimumPitStopTime->setText(
        TicksToSecondsText(PitStopMinimumTime, Resolution(), 6, 2));
    // 10. The active page repaints.
    if (QWidget* page = pgMain->currentWidget())
        page->update();
}

void TfrmSetup::fillColorLabels()
{
    for (const auto& [row, label] : m_labels) {
        const TColor color = row->Shows();
        TColor text = label->TextColor();
        // The label's present text colour goes in and the result is kept for the next refresh. A
        // text once turned white on a dark label therefore stays white until it comes too close to
        // the label's colour again. Rows that keep their text colour skip the test, and their two
        // colours may be alike.
        if (!row->KeepsTextColor)
            text = LabelTextColor(color, text);
        label->SetColors(color, text);
        // A row without a font name keeps the label's default font.
        if (row->Font && SetupHost().Font)
            label->setFont(SetupHost().Font(QString::fromLatin1(row->Font)));
    }
}

void TfrmSetup::fillNumberBoxes()
{
    edtResultsDigits->setText(QString::number(ResultsDigits));
    edtLiveSectionDigits->setText(QString::number(LiveSectionsDigits));
    edtReportDigits->setText(QString::number(ReportsDigits));
    edtPitStopDigits->setText(QString::number(PitStopsDigits));
    // One decimal, since a highlight time needs no milliseconds: 2500 ticks at 1 ms show as 2.5.
    edtHoldTime->setText(TicksToSecondsText(HoldTime, Resolution(), 3, 1));
    edtLapsToAverage->setText(QString::number(LapsToAverage));
    edtMaxLapTime->setText(TicksText(MaxLapTime));
    edtPitStopTime->setText(TicksText(PitStopTime));
    edtPitStopRange->setText(TicksText(PitStopRange));
    // With metric on, the box shows 3.7854118 times the setting, the litres in a US gallon: a rate
    // of 2 shows as 7.571. Code that reads this box has to divide by the same factor while metric
    // is on.
    edtFuelFlowRate->setText(
        FormatFixedSeconds(LiveSessionInfo.Metric ? FuelFlowRate * 3.7854118 : FuelFlowRate, 6, 3));
    edtTowThreshold->setText(TicksText(MinimumCleanGap));
    // Compared first so that an unchanged box is left alone, with its cursor where the user put
    // it.
    if (edtSessionFilter->text() != SessionFilter) {
        // Filling the box is no edit: the session filter's question stays unasked.
        const QSignalBlocker block(edtSessionFilter);
        edtSessionFilter->setText(SessionFilter);
    }
}

void TfrmSetup::fillMirrors()
{
    // Stays set for the whole loop, so the handlers connected in buildMirrors let the changes
    // pass. Without it, filling the page would run a menu command for every box that changes.
    m_filling = true;
    for (const auto& [row, control] : m_mirrors) {
        // The type of the control tells a radio group from a check box, so the kind is needed only
        // for the finer differences.
        if (auto* group = qobject_cast<lv::RadioGroup*>(control)) {
            const QStringList items = Split(row->Items, ',');
            int chosen = -1;
            for (int i = 0; i < items.size(); ++i) {
                if (ItemChecked(items[i].toLatin1().constData())) {
                    chosen = i;
                    // The first checked race type wins; of the delta choices the last.
                    if (row->Kind == TMirrorKind::RadioClick)
                        break;
                }
            }
            // Replaces the result of the search: the first button when the session optimal item is
            // checked, otherwise the second. This group therefore shows a choice even when neither
            // item is checked.
            if (row->Kind == TMirrorKind::RadioFastest)
                chosen = ItemChecked("mnuvsOptimal") ? 0 : 1;
            // With no item checked the group keeps the button it had.
            if (chosen >= 0)
                group->setItemIndex(chosen);
            continue;
        }
        auto* box = static_cast<QCheckBox*>(control);
        const bool on = ItemChecked(row->Items);
        // For the inverse rows the menu says "hide" and the box says "show": a checked item gives
        // an unchecked box. mirrorChanged inverts the same way on the way back.
        box->setChecked(row->Kind == TMirrorKind::InverseSplits ? !on : on);
        // This box also follows the visibility of its menu item, so the option is offered here
        // just when the menu offers it.
        if (QLatin1String(row->Control) == QLatin1String("ckExcludeOtherClasses")) {
            if (const QAction* a = Item(row->Items))
                box->setVisible(a->isVisible());
        }
    }
    m_filling = false;
}

// ---- the results columns -----------------------------------------------------------

void TfrmSetup::fillResultFields()
{
    // Without the titles hook there is no grid to describe, and both lists stay as they are.
    TSetupHost& host = SetupHost();
    if (!host.ResultsTitles)
        return;
    QStringList titles = host.ResultsTitles();
    // Columns without a key go first, the next one taking the place.
    for (int c = 0; c < titles.size() && titles.size() > 1;) {
        // The local titles are cut together with the grid, which keeps c valid as a column number
        // for the next call. The loop ends when one column is left, so the grid is not emptied
        // even if that last one has no key.
        if (titles[c].isEmpty()) {
            if (host.DeleteResultsColumn)
                host.DeleteResultsColumn(c);
            titles.removeAt(c);
        } else {
            ++c;
        }
    }
    // Rebuilt from the grid on each refresh, so the order follows columns moved or removed there.
    // A title that occurs in several columns is listed once.
    lbxSelected->clear();
    QStringList listed;
    for (const QString& t : std::as_const(titles)) {
        if (!listed.contains(t))
            listed << t;
    }
    lbxSelected->addItems(listed);
    // The available list is only ever topped up.
    for (const char* key : ColumnEditorKeys()) {
        const QString k = QString::fromLatin1(key);
        // A key already in the list is not added again, so calling this on every refresh does not
        // make the list grow. Keys chosen for the grid are left out.
        if (!listed.contains(k) && lbxFields->findItems(k, Qt::MatchExactly).isEmpty())
            lbxFields->addItem(k);
    }
}

void TfrmSetup::appendSelected(const QString& key)
{
    // The list and the grid each get the key at the end, which keeps rows and columns in the same
    // order. Without the hook the list alone changes, until the next refresh rebuilds it from the
    // grid.
    lbxSelected->addItem(key);
    if (SetupHost().AppendResultsColumn)
        SetupHost().AppendResultsColumn(key);
}

namespace {

// The current row wins over the selection, as keyboard movement or a cleared selection can make
// them differ. Null when there is neither, which the callers take as nothing to do.
QListWidgetItem* ChosenItem(QListWidget* list)
{
    if (QListWidgetItem* current = list->currentItem())
        return current;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

void TfrmSetup::addField()
{
    QListWidgetItem* item = ChosenItem(lbxFields);
    if (!item)
        return;
    // Copied first, because the item is deleted further down and its text would go with it.
    const QString key = item->text();
    appendSelected(key);
    for (QListWidgetItem* selected : lbxFields->selectedItems())
        delete selected;
    if (lbxFields->selectedItems().isEmpty() && lbxFields->row(item) >= 0)
        delete item;
}

void TfrmSetup::removeField()
{
    QListWidgetItem* item = ChosenItem(lbxSelected);
    if (!item)
        return;
    // Copied before the item is deleted below; it is needed for the available list and for the
    // search in the grid.
    const QString key = item->text();
    const std::span<const char* const> keys = ColumnEditorKeys();
    // Keys built by hand, such as TOP_5, are normally not in the table. They are removed from the
    // grid but not offered among the available fields.
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == QLatin1String(k); });
    if (at != keys.end()) {
        // After the nearest preceding key of the table that is still available, else on top.
        int row = 0;
        // Keeps the available list in table order. Say the table holds A, B, C, D and the list has
        // A and D: for C the walk passes the missing B, finds A in row 0 and inserts C in row 1,
        // ahead of D.
        for (auto k = at; k != keys.begin();) {
            --k;
            const QList<QListWidgetItem*> found = lbxFields->findItems(QString::fromLatin1(*k), Qt::MatchExactly);
            if (!found.isEmpty()) {
                row = lbxFields->row(found.first()) + 1;
                break;
            }
        }
        lbxFields->insertItem(row, key);
    }
    if (SetupHost().ResultsTitles && SetupHost().DeleteResultsColumn) {
        const QStringList titles = SetupHost().ResultsTitles();
        int column = -1;
        // The column is looked up by its title in the grid itself and not taken from the list's
        // row. The first match ignoring case is the one deleted; if there is none, the grid is
        // left alone.
        for (int c = 0; c < titles.size() && column < 0; ++c) {
            if (titles[c].compare(key, Qt::CaseInsensitive) == 0)
                column = c;
        }
        if (column >= 0)
            SetupHost().DeleteResultsColumn(column);
    }
    const QList<QListWidgetItem*> selected = lbxSelected->selectedItems();
    if (selected.isEmpty())
        delete item;
    for (QListWidgetItem* s : selected)
        delete s;
}

// Shared by Up and Down. The row number is used as the column number too, so the list and the grid
// have to be in the same order when this is called.
void TfrmSetup::moveSelected(int by)
{
    const int i = lbxSelected->currentRow();
    const int to = i + by;
    // Covers three cases: no current row, the first row moved up and the last row moved down.
    if (i < 0 || to < 0 || to >= lbxSelected->count())
        return;
    if (SetupHost().MoveResultsColumn)
        SetupHost().MoveResultsColumn(i, to);
    // takeItem hands over ownership, so the item would be lost if it were not inserted again.
    // After the removal, row "to" is the right place in both directions: moving 1 to 2 in A, B, C
    // gives A, C, B.
    QListWidgetItem* item = lbxSelected->takeItem(i);
    lbxSelected->insertItem(to, item);
    // The moved field stays current, so pressing the button again moves the same field on.
    lbxSelected->setCurrentRow(to);
}

void TfrmSetup::btnUPClick()
{
    moveSelected(-1);
}

void TfrmSetup::btnDownClick()
{
    moveSelected(1);
}

void TfrmSetup::addTopAverageLaptimes()
{
    const QString laps = edtTopLaps->text().trimmed();
    // An empty box is answered by putting the cursor in it, without a message. Other text is used
    // as typed: 5 gives the key TOP_5.
    if (laps.isEmpty()) {
        edtTopLaps->setFocus();
        return;
    }
    appendSelected(QStringLiteral("TOP_") + laps);
}

void TfrmSetup::AddCustomField()
{
    const QString type = cbxFieldType->currentText();
    bool known = false;
    // Case is ignored in the comparison, but the text goes into the key as typed. The box is
    // editable, which is why its text has to be checked against the entries at all; the prompt
    // fails this test.
    for (int i = 0; i < cbxFieldType->count(); ++i)
        known = known || cbxFieldType->itemText(i).compare(type, Qt::CaseInsensitive) == 0;
    if (!known) {
        cbxFieldType->setFocus();
        lv::ShowMessage(QStringLiteral("Select Field Type"), lv::MessageKind::Information, this);
        return;
    }
    if (cbxFieldSection->currentText() == QLatin1String("Select")) {
        cbxFieldSection->setFocus();
        lv::ShowMessage(QStringLiteral("Select Section"), lv::MessageKind::Information, this);
        return;
    }
    // The key is the two texts joined: BL_ with a section named S1 gives BL_S1. The section's name
    // is not checked against the list, so one can be typed that the track data does not have yet.
    appendSelected(type + cbxFieldSection->currentText());
}

void TfrmSetup::UpdateSectionsList()
{
    const QString text = cbxFieldSection->currentText();
    const QSignalBlocker block(cbxFieldSection);
    // Adds the names that are missing and removes none, so the sections of an earlier track stay
    // available.
    for (const TSectionData& section : std::as_const(LiveTrackData.Sections)) {
        if (cbxFieldSection->findText(section.Name, Qt::MatchExactly) < 0)
            cbxFieldSection->addItem(section.Name);
    }
    // Adding to an empty combo box can select its first entry and replace the prompt or the typed
    // text, so the text is put back.
    cbxFieldSection->setEditText(text);
}

void TfrmSetup::UpdateHint(QListWidget* list)
{
    // Without a current item the hint is cleared, so the list does not go on describing a field
    // that was removed.
    const QListWidgetItem* item = list->currentItem();
    list->setToolTip(item ? ColumnHelpText(item->text()) : QString());
}

// ---- the mirrored options and the labels -------------------------------------------

void TfrmSetup::mirrorChanged(const TMirrorRow& row)
{
    // The way back from a control to the menu, and the counterpart of fillMirrors. Rows are
    // compared by address, which works because the handlers, the pairs and the table all refer to
    // the same static rows.
    QWidget* control = nullptr;
    for (const auto& [r, c] : m_mirrors) {
        if (r == &row)
            control = c;
    }
    if (!control || !Shell())
        return;
    switch (row.Kind) {
    case TMirrorKind::SetToggle:
        // setChecked does not trigger an action, so nothing would be applied by it alone. The
        // command is run after it, when the item already has the new state, with the item as the
        // sender.
        if (QAction* a = Item(row.Items)) {
            a->setChecked(static_cast<QCheckBox*>(control)->isChecked());
            RunHostCommand(QStringLiteral("toggleMenuItem"), a);
        }
        break;
    case TMirrorKind::Click:
        if (QAction* a = Item(row.Items)) {
            // The item toggles itself: it follows the box only when they differ.
            if (a->isChecked() != static_cast<QCheckBox*>(control)->isChecked())
                a->trigger();
        }
        break;
    case TMirrorKind::InverseSplits:
        // The item gets the opposite of the box, and the command that follows lays out the panel
        // by the new state.
        if (QAction* a = Item(row.Items)) {
            a->setChecked(!static_cast<QCheckBox*>(control)->isChecked());
            RunHostCommand(QStringLiteral("pnlSplitsResize"));
        }
        break;
    case TMirrorKind::RadioClick:
    case TMirrorKind::RadioToggle:
    case TMirrorKind::RadioFastest: {
        const QStringList items = Split(row.Items, ',');
        const int index = static_cast<lv::RadioGroup*>(control)->itemIndex();
        // A group without a choice has index -1. The upper test covers a row with more captions
        // than items.
        if (index < 0 || index >= items.size())
            break;
        QAction* a = Item(items[index].toLatin1().constData());
        if (!a)
            break;
        // Race types are triggered like a menu click, so the item's own handler does the work. The
        // other two kinds are only checked here, and the command then applies them with the radio
        // group as its sender.
        if (row.Kind == TMirrorKind::RadioClick) {
            a->trigger();
        } else {
            a->setChecked(true);
            RunHostCommand(row.Kind == TMirrorKind::RadioToggle ? QStringLiteral("toggleMenuItem")
                                                                : QStringLiteral("UpdateFastestSplitsMenus"),
                           control);
        }
        break;
    }
    }
}

void TfrmSetup::colorLabelAction(const TColorLabelRow& row)
{
    // The order counts for the announcements label, which asks for the colour first and the font
    // second. Results are not looked at, so a command that fails does not keep the next from
    // running.
    for (const QString& command : Split(row.Commands, ','))
        RunHostCommand(command);
    // Runs after the commands, so the label picks up the colour or font just chosen. The refresh
    // covers the whole window, so texts not yet applied in other boxes are replaced too.
    if (row.Refresh)
        RefreshSettings();
}

// ---- the boxes ---------------------------------------------------------------------

void TfrmSetup::setBoxColor(QLineEdit* box, TColor color)
{
    // The background tells the state of a box: white once it was left after an edit, grey when
    // Apply has stored it, red when its text was refused.
    QPalette p = box->palette();
    p.setColor(QPalette::Base, ToQ(color));
    box->setPalette(p);
    box->setProperty("BoxColor", QVariant::fromValue<uint>(color));
}

namespace {

// The ranges of the whole-number boxes: digits of a time, laps of an average.
constexpr int32_t kMaxDigits = 9;
constexpr int32_t kMaxLapsToAverage = 999;

// Makes the function that tries to store a text. It returns an empty string when the value was
// stored, otherwise the words for what the box takes, which BoxRefusal puts after "is not". The
// setting is held by reference, so it has to outlive the function returned; on a refusal it is not
// touched.
TBoxStore IntoInt(int32_t& setting, int32_t min, int32_t max)
{
    return [&setting, min, max](const QString& text) {
        int32_t v = 0;
        if (!TryParseInt32(QStringView(text).trimmed(), v) || v < min || v > max)
            return QStringLiteral("a whole number from %1 to %2").arg(min).arg(max);
        setting = v;
        return QString();
    };
}

// A time box: seconds from 0 to the longest time the 32-bit ticks hold.
std::optional<double> TimeTicks(const QString& text)
{
    const std::optional<double> ticks = SecondsToTicksDouble(text, Resolution());
    // The limit is in ticks, so the longest time in seconds depends on the resolution: 2147483.647
    // at 1 ms and 214748.3647 at 0.1 ms.
    if (!ticks || *ticks < 0 || *ticks > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return ticks;
}

// Built at the time of the refusal, because the upper end changes with the resolution of the
// session.
QString TimeRange()
{
    // Every digit of the longest time, which the boxes' precision would round.
    return QStringLiteral("a time from 0 to ")
        + TicksToSecondsText(std::numeric_limits<int32_t>::max(), Resolution(), 15, SetupTimeDecimals(Resolution()))
        + QStringLiteral(" seconds");
}

// A template because the settings it fills need not share one type. TimeTicks has already kept the
// value between 0 and the 32-bit maximum, so the conversion to int32_t cannot overflow.
template <class T>
TBoxStore IntoTicks(T& setting)
{
    return [&setting](const QString& text) {
        const std::optional<double> v = TimeTicks(text);
        if (!v)
            return TimeRange();
        setting = int32_t(*v);
        return QString();
    };
}

// Apart from IntoTicks because this setting takes the double as it is, without the step through
// int32_t.
QString IntoHoldTime(const QString& text)
{
    const std::optional<double> v = TimeTicks(text);
    if (!v)
        return TimeRange();
    HoldTime = *v;
    return QString();
}

QString IntoLapsToAverage(const QString& text)
{
    // Parsed into a copy so that the old and the new number can be compared. The display state of
    // every competitor is recalculated only for a real change; leaving the box or pressing Apply
    // with the same number costs nothing.
    int32_t laps = LapsToAverage;
    const QString takes = IntoInt(laps, 1, kMaxLapsToAverage)(text);
    if (takes.isEmpty() && laps != LapsToAverage) {
        LapsToAverage = laps;
        for (TCompetitorInfo& c : LiveCompetitors)
            RefreshDisplayState(c);
    }
    return takes;
}

// The message for a box that was not taken.
QString BoxRefusal(const QLineEdit* box, const QString& takes)
{
    return box->property("Caption").toString() + QStringLiteral(": \"") + box->text().trimmed()
        + QStringLiteral("\" is not ") + takes + QStringLiteral(". The value in use is kept.");
}

} // namespace

void TfrmSetup::refuseBox(QLineEdit* box, const QString& takes)
{
    lv::ShowMessage(BoxRefusal(box, takes), lv::MessageKind::Error, this);
}

// The one place that ties a box to its setting and range, used when a box is left and again by
// Apply. Boxes without an entry get an empty store, and applyBox calls the result without a test,
// so a box added to Apply's list needs an entry here first.
TBoxStore TfrmSetup::boxStore(QLineEdit* box)
{
    if (box == edtResultsDigits)
        return IntoInt(ResultsDigits, 0, kMaxDigits);
    if (box == edtLiveSectionDigits)
        return IntoInt(LiveSectionsDigits, 0, kMaxDigits);
    if (box == edtReportDigits)
        return IntoInt(ReportsDigits, 0, kMaxDigits);
    if (box == edtPitStopDigits)
        return IntoInt(PitStopsDigits, 0, kMaxDigits);
    if (box == edtHoldTime)
        return IntoHoldTime;
    if (box == edtLapsToAverage)
        return IntoLapsToAverage;
    if (box == edtMaxLapTime)
        return IntoTicks(MaxLapTime);
    if (box == edtMaxTrackTime)
        return IntoTicks(MaxTrackTime);
    if (box == edtPitStopTime)
        return IntoTicks(PitStopTime);
    if (box == edtTowThreshold)
        return IntoTicks(MinimumCleanGap);
    return {};
}

bool TfrmSetup::applyBox(QLineEdit* box, QStringList& refused)
{
    const QString takes = boxStore(box)(box->text());
    const auto reported = m_reported.constFind(box);
    // True when FieldChanged has already shown a message for exactly this text. The text is
    // compared and not just the box, so a different bad value is reported again.
    const bool told = reported != m_reported.cend() && *reported == box->text();
    // The note serves once: pressing Apply a second time with the same bad text does bring the
    // message.
    m_reported.remove(box);
    if (takes.isEmpty()) {
        setBoxColor(box, kBtnFace);
        return true;
    }
    setBoxColor(box, kRed);
    // An empty box (Max Track Time is not filled by the refresh) stores nothing
    // and is no value typed to refuse.
    if (!told && !box->text().trimmed().isEmpty())
        refused << BoxRefusal(box, takes);
    return false;
}

void TfrmSetup::FieldChanged(QLineEdit* box)
{
    // White first, which clears the red or grey of an earlier attempt; the refusal below turns the
    // box red again if the text is still bad.
    setBoxColor(box, clWhite);
    // An emptied box changes no setting and brings no message; the old value stays in force.
    if (box->text().isEmpty())
        return;
    // The tow threshold goes its own way: a bad text is replaced by the value in use instead of
    // staying red, and a good one is put into effect at once by the command.
    if (box == edtTowThreshold) {
        const std::optional<double> gap = TimeTicks(box->text());
        if (!gap) {
            box->setText(TicksText(MinimumCleanGap));
            lv::ShowMessage(QStringLiteral("Error updating TowFlter, reset to original value. Please try again."),
                            lv::MessageKind::Error, this);
            return;
        }
        MinimumCleanGap = int32_t(*gap);
        // The settings file keeps the tow threshold under this name.
        TowThreshold = MinimumCleanGap;
        RunHostCommand(QStringLiteral("toggleMenuItem"));
        return;
    }
    // The other boxes' values are applied only by Apply.
    const bool applied = box == edtResultsDigits || box == edtLiveSectionDigits || box == edtReportDigits
        || box == edtPitStopDigits || box == edtHoldTime || box == edtLapsToAverage;
    if (applied) {
        // Stores the value as a side effect; the returned text is empty when that worked. For
        // these boxes the setting has therefore changed before Apply is pressed.
        const QString takes = boxStore(box)(box->text());
        if (takes.isEmpty()) {
            // A good value ends the matter, so an older note must not silence Apply if the same
            // bad text is typed later.
            m_reported.remove(box);
        } else {
            setBoxColor(box, kRed);
            // Apply right after leaving the box does not say it again.
            m_reported[box] = box->text();
            refuseBox(box, takes);
        }
    }
    if (box == edtResultsDigits || box == edtHoldTime)
        ApplyProgramOptionMirrors();
}

void TfrmSetup::setHighlightCar()
{
    // Stored exactly as typed. The command follows the assignment, so what it runs finds the new
    // list of cars.
    TeamCars = edtHighlightCar->text();
    RunHostCommand(QStringLiteral("setTeamCar"));
}

void TfrmSetup::edtSessionFilterChange()
{
    // The trip to ANSI and back leaves only characters that code page can hold, so the filter in
    // memory is the same as one written and read in that form. The box itself keeps the typed
    // text: " p1 " stands there while the filter is P1, until a refresh writes the filter into it.
    SessionFilter = AnsiToString(StringToAnsi(edtSessionFilter->text().trimmed().toUpper()));
    RunHostCommand(QStringLiteral("SetSessionCode"));
}

void TfrmSetup::UpdateRowsToShade()
{
    // Without a usable number the setting is left alone, so clearing the box to type another
    // number does not change the grouping in between.
    if (const std::optional<int32_t> rows = RowsToShadeFromText(edtRowsToShade->text()))
        RowsToShade = *rows;
}

// ---- Apply and the connection ------------------------------------------------------

void TfrmSetup::ApplySettings()
{
    // 1. A folder that cannot be written is said once, here, and the program's own is used.
    LogPath = edtLogPath->text();
    DatabasePath = edtDatabasePath->text();
    // Works on the two paths just stored and may replace them, which is why they are assigned
    // before the call and the boxes are filled from them again after it.
    const QStringList unwritable = SettleDataFolders();
    if (!unwritable.isEmpty()) {
        edtLogPath->setText(LogPath);
        edtDatabasePath->setText(DatabasePath);
        for (const QString& text : unwritable)
            lv::ShowMessage(text, lv::MessageKind::Warning, this);
    }
    // 2. Every box is tried; a bad one turns red and keeps its setting.
    QStringList refused;
    for (QLineEdit* box : {edtResultsDigits, edtLiveSectionDigits, edtReportDigits, edtPitStopDigits, edtHoldTime,
                           edtLapsToAverage, edtMaxLapTime, edtMaxTrackTime, edtPitStopTime, edtTowThreshold}) {
        // applyBox stands on the left of && so that it runs for every box. The tow threshold's
        // second setting is copied only after the first was really stored.
        if (applyBox(box, refused) && box == edtTowThreshold)
            TowThreshold = MinimumCleanGap;
    }
    // Runs after the boxes, even if some were refused, so the mirrors are taken from the values
    // now in force.
    ApplyProgramOptionMirrors();
    if (!refused.isEmpty())
        lv::ShowMessage(refused.join(QLatin1Char('\n')), lv::MessageKind::Error, this);
    // 3.
    if (HostInputThread())
        connectionChange();
    // 4.
    RefreshAllLapDeltas();
    // 5.
    updateAddressList();
    // 6. Every option of the main window applied (the item keeps its state).
    RunHostCommand(QStringLiteral("toggleMenuItem"), Item("mnuTowFilter"));
    // 7.
    RunHostCommand(QStringLiteral("saveProgramSettings"));
}

// True means that the server in the boxes is the one in use, whether or not anything had to
// change. False means there is no feed thread or the server was refused; UpdateConnectionSettings
// relies on this to keep refused servers out of the list.
bool TfrmSetup::connectionChange()
{
    TInputThread* thread = HostInputThread();
    if (!thread)
        return false;
    // Saves the check and the reconnection when Apply was pressed for some other setting.
    if (edtAddress->currentText() == thread->SocketAddress() && edtPort->text() == thread->SocketPort())
        return true;
    // The same check and message as the connect question's.
    const TServerText address = CheckServerAddress(edtAddress->currentText());
    const TServerText port = CheckServerPort(edtPort->text());
    // Address and port are both checked before anything is said, so one message covers both.
    QStringList problems;
    for (const TServerText* part : {&address, &port}) {
        if (!part->Problem.isEmpty())
            problems << part->Problem;
    }
    // A refused server changes nothing: the feed stays connected and the boxes
    // show the server in use; a taken one shows in the form it is stored in.
    const QSignalBlocker block(edtAddress);
    edtAddress->setEditText(problems.isEmpty() ? address.Stored : thread->SocketAddress());
    edtPort->setText(problems.isEmpty() ? port.Stored : thread->SocketPort());
    if (!problems.isEmpty()) {
        lv::ShowMessage(ServerRefusal(problems.join(QLatin1Char(' ')), thread->SocketAddress(), thread->SocketPort()),
                        lv::MessageKind::Error, this);
        return false;
    }
    // A second comparison, now with the stored forms: the typed text can differ from the server in
    // use while its stored form is the same, and then the connection need not be broken.
    if (address.Stored == thread->SocketAddress() && port.Stored == thread->SocketPort())
        return true;
    // The thread's own loop connects again to the stored primary server: the
    // new one is stored first, then the old connection is closed.
    thread->SetSocketAddress(address.Stored, port.Stored);
    thread->SaveServerAddresses();
    thread->CloseConnection();
    return true;
}

void TfrmSetup::updateAddressList()
{
    // When a feed thread exists, connectionChange has been called before this. The box then holds
    // the server in use even after a refusal, so a refused text is not put in the list.
    const QString text = edtAddress->currentText();
    QStringList list = AddressList();
    UpdateAddressList(list, text);
    // The box is refilled only when the order or the entries changed. The file below is written in
    // any case, which also saves entries removed earlier with Ctrl+Delete.
    if (list != AddressList()) {
        const QSignalBlocker block(edtAddress);
        edtAddress->clear();
        edtAddress->addItems(list);
        edtAddress->setCurrentIndex(-1);
        edtAddress->setEditText(text);
    }
    // A failure is shown in the status bar and not as a dialog, as the new server works without
    // the file. The text stays until ShowBufferLength next writes to the same label.
    if (!WriteServerAddresses(ServerAddressFile(), list))
        pnlBufferLength->setText(QStringLiteral("Could not write ") + ServerAddressFile());
}

void TfrmSetup::UpdateConnectionSettings()
{
    TInputThread* thread = HostInputThread();
    // An empty address is taken as unfinished typing and not as a server to refuse, so leaving the
    // empty box brings no message.
    if (edtAddress->currentText().isEmpty() || !thread)
        return;
    // A refused server goes into no list.
    if (!connectionChange())
        return;
    updateAddressList();
    const QSignalBlocker block(edtAddress);
    // Shows the address as the thread holds it, which is the server the next comparison in
    // connectionChange is made with.
    edtAddress->setEditText(thread->SocketAddress());
}

void TfrmSetup::btnResetInputClick()
{
    {
        // The buffer is shared with the feed, so it is emptied under its lock. The inner block
        // releases the lock before the counter is reset, which keeps it held as briefly as
        // possible.
        QMutexLocker lock(&InputLock);
        InputBuffer.clear();
    }
    if (TimeGear)
        TimeGear->InCount = 0;
}

void TfrmSetup::btnLaunchTSClick()
{
    QWidget* module = SetupHost().KestraModule ? SetupHost().KestraModule() : nullptr;
    if (!module)
        return;
    // Changing a window flag hides a visible window in Qt, so the show() that follows is needed
    // even when the module was already open.
    module->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    module->show();
    module->raise();
}

void TfrmSetup::cbxLocalAddrDropDown()
{
    const QString current = cbxLocalAddr->currentText();
    // clear() and the refill change the text several times, and cbxLocalAddrChange would pass each
    // of those to the feed thread as its local address.
    const QSignalBlocker block(cbxLocalAddr);
    cbxLocalAddr->clear();
    QStringList addresses = GetLocalIPAddresses();
    // The socket address for any local interface is offered first, so the user can go back to no
    // particular one.
    addresses.insert(0, QStringLiteral("0.0.0.0"));
    cbxLocalAddr->addItems(addresses);
    cbxLocalAddr->setCurrentIndex(-1);
    // The former text is put back even if it is no longer among the machine's addresses; opening
    // the list alone changes no setting.
    cbxLocalAddr->setEditText(current);
}

void TfrmSetup::cbxLocalAddrChange()
{
    // Called at each change of the text, so while an address is being typed the thread is given
    // the unfinished forms as well.
    if (TInputThread* thread = HostInputThread())
        thread->SetLocalAddr(cbxLocalAddr->currentText());
}

// ---- the program's row -------------------------------------------------------------

TSetupHost& SetupHost()
{
    // One object for the whole program, created at the first call, so the program can fill in its
    // hooks before or after this window is built. Each hook may be empty, which is why its users
    // test it first.
    static TSetupHost host;
    return host;
}

bool RunHostCommand(const QString& command, QObject* sender)
{
    // False both when no handler is set and when the handler itself returns false; the two are not
    // told apart, and the callers here do not look at the result.
    return SetupHost().Command && SetupHost().Command(command, sender);
}

void RegisterSetupWindow()
{
    // Only hands over the function that creates the window; the window is built when that function
    // is called. It has no parent, and frmSetup does not own it, so it lives until someone deletes
    // it.
    SetStartupWindowCreate("frmSetup", [] {
        frmSetup = new TfrmSetup();
        // Set after the constructor has finished, so code that goes through SetupLink does not
        // meet a window still being built.
        SetupLink = frmSetup;
        return static_cast<QWidget*>(frmSetup.data());
    });
}
