#pragma once
// The setup window: the one place where the user edits the program's
// settings. It keeps none of its own: every box shows a setting of the model,
// the option globals, a main-window menu item, the decoder or the input
// thread, copied in by RefreshSettings and written back by its handlers or by
// Apply, which leaves the settings file to the main window's save. It writes
// one file itself, the recent servers ("ServerAddress.txt").
//
// Pages: each tab sheet is filled by one function of this class (General,
// Session Results, Live Sections, ...). A page that lives in a widget class of
// its own registers itself with RegisterSetupPage before the window is made;
// the window lays its widget into the named tab and calls its refresh with
// RefreshSettings and its show handler when the tab is selected.

#include "shell/PopupLinks.h"
#include "util/Colors.h"

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;

// Stores a number box's text into its setting: empty when stored, else what
// the box takes ("a whole number from 0 to 9").
using TBoxStore = std::function<QString(const QString&)>;
class TfrmSetup;
class TTrackEditorPage;

namespace lv {
class RadioGroup;
}

// A label that shows a colour (or a font) and reports clicks.
class TSetupColorLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetColors(TColor background, TColor text);
    TColor Background() const { return m_background; }
    TColor TextColor() const { return m_text; }
Q_SIGNALS:
    void clicked();
    void doubleClicked();
protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
private:
    TColor m_background = clWhite;
    TColor m_text = clBlack;
};

// A page in a widget class of its own (fuel economy, database, ...).
struct TSetupPage {
    QString Tab;                                 // the tab sheet it fills, "tabPitStops"
    std::function<QWidget*(TfrmSetup& setup)> Create; // its widget, laid into the tab
    std::function<void(QWidget* page)> Refresh;  // its part of RefreshSettings
    std::function<void(QWidget* page)> Show;     // the tab was selected
};
// Before the window is made (the program's registration).
void RegisterSetupPage(TSetupPage page);

// How a mirrored control follows its main-window item.
enum class TMirrorKind : unsigned char {
    SetToggle,     // item := box, then toggleMenuItem(item)
    Click,         // the item is clicked (it toggles and runs its own handler)
    InverseSplits, // item := not box, then pnlSplitsResize
    RadioClick,    // the item of the chosen index is clicked
    RadioToggle,   // the item of the chosen index is checked, then toggleMenuItem(group)
    RadioFastest,  // the item of the chosen index is checked, then UpdateFastestSplitsMenus(group)
};

struct TMirrorRow {
    const char* Tab;
    const char* Control;
    const char* Caption;   // a radio group: its items joined by "|"
    const char* Items;     // a radio group: one item per index joined by ","
    TMirrorKind Kind;
    bool FilledWithHandler; // its item applies every option (General, Session Results)
};
// Every check box and radio group that mirrors a main-window option.
std::span<const TMirrorRow> SetupMirrorRows();

enum class TLabelEvent : unsigned char { Click, DoubleClick };
struct TColorLabelRow {
    const char* Tab;
    const char* Control;
    const char* Caption;
    TColor (*Shows)();     // the colour it shows
    const char* Font;      // the host font it shows ("Results", ...), or null
    TLabelEvent Event;
    const char* Commands;  // host commands run in order, joined by ","
    bool Refresh;          // RefreshSettings afterwards
    bool KeepsTextColor;   // its text colour is not adjusted to its colour
};
std::span<const TColorLabelRow> SetupColorLabelRows();

class TfrmSetup : public QWidget, public TSetupLink {
    Q_OBJECT
public:
    explicit TfrmSetup(QWidget* parent = nullptr);
    ~TfrmSetup() override;

    // ---- TSetupLink
    QWidget* Window() override { return this; }
    void RefreshSettings() override;
    void SelectPage(const QString& page) override;
    void ShowConfiguration(const QString& logPath, const QString& databasePath, const QString& address,
                           const QString& port) override;
    void ShowInCount(int records) override;
    void ShowBufferLength(qsizetype characters) override;
    void RefreshTrackEditor() override;

    // ---- handlers
    void ApplySettings();
    void FieldChanged(QLineEdit* box);
    void UpdateConnectionSettings();
    void btnResetInputClick();
    void btnLaunchTSClick();
    void cbxLocalAddrDropDown();
    void cbxLocalAddrChange();
    void tabGeneralShow();
    void setHighlightCar();
    void edtSessionFilterChange();
    void UpdateRowsToShade();
    void tabF9Show();

    // ---- the results columns (Session Results page)
    void addField();
    void removeField();
    void btnUPClick();
    void btnDownClick();
    void addTopAverageLaptimes();
    void AddCustomField();
    void UpdateSectionsList();
    void UpdateHint(QListWidget* list);

    // ---- the primary map's pages (Track map, GPS Map)
    void ApplyMapOptions(QCheckBox* clicked);
    void setMapRefreshInterval();
    void setCautionSpeed();
    void setMapTransparency();
    void setCarTransparency();
    void setMinimumSpacing();
    void setTrackWidth();
    void setSlowThreshold();
    void LoadTrackMap();
    void tabGPSMapShow();
    void UpdateGPSSettings();
    // Ctrl (and Shift) with an arrow in a GPS box; true when it nudged a value.
    bool AdjustGPSSettings(QLineEdit* box, int key, Qt::KeyboardModifiers modifiers);

    // A box's colour (the "BoxColor" property keeps it for a reader).
    void setBoxColor(QLineEdit* box, TColor color);

    // The address list as the box holds it, and where it is kept.
    QStringList AddressList() const;
    static QString ServerAddressFile();

    // A control of the window by name (tests, the pages).
    template <class T>
    T* Control(const char* name) const { return findChild<T*>(QString::fromLatin1(name)); }
    QWidget* Tab(const QString& name) const;

    QTabWidget* pgMain = nullptr;
    QTabWidget* pgReports = nullptr;
    QLineEdit* edtLogPath = nullptr;
    QLineEdit* edtDatabasePath = nullptr;
    QPushButton* btnLogPath = nullptr;
    QPushButton* btnDatabasePath = nullptr;
    QPushButton* btnDeleteLogfiles = nullptr;
    QPushButton* btnDeleteSessionFiles = nullptr;
    QComboBox* edtAddress = nullptr;
    QLineEdit* edtPort = nullptr;
    QComboBox* cbxLocalAddr = nullptr;
    QLabel* labInCount = nullptr;
    QPushButton* btnResetInput = nullptr;
    QPushButton* btnLaunchTS = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnSelectMyClass = nullptr;
    QCheckBox* ck01ms = nullptr;
    QCheckBox* ckIgnoreT = nullptr;
    QCheckBox* ckDontLogTelemetry = nullptr;
    QCheckBox* ckDoubleBuffered = nullptr;
    QLineEdit* edtResultsDigits = nullptr;
    QLineEdit* edtLiveSectionDigits = nullptr;
    QLineEdit* edtReportDigits = nullptr;
    QLineEdit* edtPitStopDigits = nullptr;
    QLineEdit* edtHoldTime = nullptr;
    QLineEdit* edtLapsToAverage = nullptr;
    QLineEdit* edtMaxLapTime = nullptr;
    QLineEdit* edtMaxTrackTime = nullptr;
    QLineEdit* edtPitStopTime = nullptr;
    QLineEdit* edtPitStopRange = nullptr;
    QLineEdit* edtFuelFlowRate = nullptr;
    QLineEdit* edtMinimumPitStopTime = nullptr;
    QLineEdit* edtTowThreshold = nullptr;
    QLineEdit* edtSessionFilter = nullptr;
    QLineEdit* edtRowsToShade = nullptr;
    QLineEdit* edtHighlightCar = nullptr;
    QLineEdit* edtPaceThreshold = nullptr;
    QLineEdit* edtBrakeThreshold = nullptr;
    QLineEdit* edtThrottleThreshold = nullptr;
    QLineEdit* edtSteeringThreshold = nullptr;
    QLineEdit* edtTopLaps = nullptr;
    QListWidget* lbxFields = nullptr;
    QListWidget* lbxSelected = nullptr;
    QPushButton* btnRight = nullptr;
    QPushButton* btnLeft = nullptr;
    QPushButton* btnUP = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnAddTopLaps = nullptr;
    QComboBox* cbxFieldType = nullptr;
    QComboBox* cbxFieldSection = nullptr;
    QPushButton* btnAddCustomField = nullptr;
    QLineEdit* edtTrackMap = nullptr;
    QPushButton* btnLoadTrackMap = nullptr;
    QPushButton* btnTrackMapAddLabels = nullptr;
    QPushButton* btnUnstickCars = nullptr;
    QLineEdit* edtMapRefreshInterval = nullptr;
    QLineEdit* edtCautionSpeed = nullptr;
    QLineEdit* edtMapTransparency = nullptr;
    QLineEdit* edtCarTransparency = nullptr;
    QLineEdit* edtMinimumSpacing = nullptr;
    QLineEdit* edtTrackWidth = nullptr;
    QLineEdit* edtSlowThreshold = nullptr;
    QLineEdit* edtSFLongitude = nullptr;
    QLineEdit* edtSFLatitude = nullptr;
    QLineEdit* edtLongitudeScale = nullptr;
    QLineEdit* edtLatitudeScale = nullptr;
    QLineEdit* edtGPSRotationAdjustment = nullptr;
    QLineEdit* edtMapRotation = nullptr;
    TTrackEditorPage* TrackEditor = nullptr;
    QCheckBox* ckF9ShowDetails = nullptr;
    QCheckBox* ckF9HighlightGap = nullptr;
    QCheckBox* ckF9ShadedRows = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* pnlBufferLength = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TPlacedPage {
        TSetupPage Page;
        QPointer<QWidget> Widget;
    };

    QWidget* addTab(const char* name, const QString& caption);
    QLineEdit* addBox(QGridLayout* grid, int row, const char* name, const QString& caption);
    // One function per page: each fills its own tab sheet.
    void buildGeneralPage(QWidget* tab);
    void buildResultsPage(QWidget* tab);
    void buildLiveSectionsPage(QWidget* tab);
    void buildPitStopsPage(QWidget* tab);
    void buildGraphingPage(QWidget* tab);
    void buildTrackMapPage(QWidget* tab);
    void buildGpsPage(QWidget* tab);
    void fillTrackMap();
    void mapLabelAction(int row);
    void buildTrackEditorPage(QWidget* tab);
    void buildReportsPage(QWidget* tab);
    void buildMirrors();
    void buildColorLabels();
    void placeRegisteredPages();
    void FormCreate();

    void fillColorLabels();
    void fillNumberBoxes();
    void fillMirrors();
    void fillResultFields();
    void appendSelected(const QString& key);
    void moveSelected(int by);
    void mirrorChanged(const TMirrorRow& row);
    void colorLabelAction(const TColorLabelRow& row);
    void pageShown(int index);
    void pgMainChange(int index);
    // The message for a number box whose text was not taken; `takes` says what it takes.
    void refuseBox(QLineEdit* box, const QString& takes);
    // A map page's number: true when there is one within min … max, else the
    // box red and, for a typed text, the message.
    bool mapBoxInRange(QLineEdit* box, std::optional<double> value, double min, double max, bool whole);
    // Where a number box's value goes: the store answers what the box takes
    // when the text is not taken (none for a box that is not checked).
    TBoxStore boxStore(QLineEdit* box);
    // True when the box's value was stored (its colour: button face), else red,
    // the setting kept and the reason added to `refused` unless leaving the box told it.
    bool applyBox(QLineEdit* box, QStringList& refused);
    // False when the boxes' server was refused (nothing changed, a message shown).
    bool connectionChange();
    void updateAddressList();
    QLayout* tabLayout(QWidget* tab) const;

    std::vector<TPlacedPage> m_pages;
    std::vector<std::pair<const TMirrorRow*, QWidget*>> m_mirrors;
    std::vector<std::pair<const TColorLabelRow*, TSetupColorLabel*>> m_labels;
    std::vector<QCheckBox*> m_mapOptions;
    std::vector<TSetupColorLabel*> m_mapLabels;
    std::vector<QLineEdit*> m_gpsBoxes;
    QWidget* grpColorSettings = nullptr;
    bool m_filling = false; // the refresh sets the detached controls
    QHash<QLineEdit*, QString> m_reported; // the text each box's refusal was last shown for on leaving it
};

// The one setup window; null before start-up made it.
extern QPointer<TfrmSetup> frmSetup;

// Fills the start-up row "frmSetup" and sets SetupLink when the window is made.
void RegisterSetupWindow();
