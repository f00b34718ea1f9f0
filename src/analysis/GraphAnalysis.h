#pragma once
// The graph-analysis window ("Graphing Analysis"): one chart whose every
// choice is a check mark of its pop-up menu: chart type, x axis, reference,
// cars, options and commands. It floats or docks, keeps its settings in the
// section of its name, and draws only on commands and on its own 30 s timer
// (from the first "Weather" chart on) through one refresh pass.

#include "analysis/Chart.h"
#include "shell/MenuTable.h"
#include "model/DisplayTick.h"
#include "model/Records.h"

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace lv {
class IniFile;
class TSVATimer;
}

namespace graph {
struct TSeriesData;
}

class TfrmGraphAnalysis : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    // The window's name is its settings section ("frmGraphAnalysis", "frmGraphAnalysis_1", …).
    explicit TfrmGraphAnalysis(const QString& name = QStringLiteral("frmGraphAnalysis"), QWidget* parent = nullptr);
    ~TfrmGraphAnalysis() override;

    // TDisplayWindow: the chart draws on commands and its timer only.
    void reset() override;
    bool note(const TDisplayChanges&) override { return false; }
    void draw(const TDisplayView&) override {}
    bool shown() const override;

    graph::TChart* dbcLapTimes = nullptr;
    QMenu* ppmChart = nullptr;
    lv::TSVATimer* tmrUpdate = nullptr;

    // ---- window state
    QString CompareCarNumber;
    QString HighlightedSeriesTitle;
    int32_t UserAverageLapTime = 0;
    double DisplayDuration = 300000;
    int32_t TelemLaps = 2;
    double TimeRangeStart = 0;
    double TimeRangeEnd = 0;
    QRect FloatBounds;
    QStringList CarList;
    QStringList VirtualCars;
    QString BaseLapCarNumber;
    int32_t BaseLapNumber = 0;
    int32_t CompareLapNumber = 0;
    int32_t GraphLineWidth = 1;
    int32_t GraphPointSize = 3;
    int32_t MaxLapsToGraph = 0;
    int32_t ExtrapolateLaps = 0;
    TColor BaseLapColor = 0x808080;

    // ---- the menu items by name
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    // ---- creation, settings and place
    // Reads the settings file (the program's when none is given), docks and places the window.
    void LoadWindowSettings(lv::IniFile* given = nullptr);
    // Creation's second half: settings read, file written back, the selection logic, automatic axes.
    void LoadSettingsAndStart(const QString& file);
    // The window's keys and menu check marks, in the format LoadWindowSettings reads.
    void SaveWindowSettings(lv::IniFile& ini) const;
    void RestoreFloat();

    // ---- the selection logic and the refresh pass
    void toggleChartMenuItem(QAction* sender);
    // One refresh pass; without a sender it is held by "Pause".
    void RefreshChart(QObject* sender);

    // ---- commands
    void SynchronizeCarList(QObject* sender);
    void EditCarList();
    void AddVirtualCar();
    void SetExtrapolateLaps();
    void mnuTimeRangeClick();
    void setBaseLapColor();
    void setLineWidth();
    void setPointSize();
    void SetMinMax();
    void mnuPrintClick();
    void SaveChartSettings();
    void LoadChartSettings();
    void CopyDatatoClipboard();
    void CopyImageToClipboard();
    void SaveCSV();
    void toggleMenuItem();
    void togglDarkMode();
    void mnuTestClick();
    void showChartEditor();
    // ---- series styled per car (with no series given, one of the kind is made and appended)
    graph::TChartSeries& PrepareLineSeries(const TCompetitorInfo& car, graph::TChartSeries* series);
    graph::TChartSeries& PrepareFastLineSeries(const TCompetitorInfo& car, graph::TChartSeries* series);
    graph::TChartSeries& PrepareBarSeries(const TCompetitorInfo& car, graph::TChartSeries* series);
    graph::TChartSeries& PreparePointSeries(const TCompetitorInfo& car, graph::TChartSeries* series);

    // ---- the chart answering the mouse
    void HighlightSeries(int index, Qt::KeyboardModifiers modifiers, bool fromLegend, int point);
    void chartLegendClicked(int series, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void chartWheel(double y, bool forward, Qt::KeyboardModifiers modifiers, bool* taken);
    QMenu* ppmEditCar = nullptr;
    // Caution bands and the "now" marker behind the series, before the axes are drawn.
    void LapStatusColor(graph::TChart& chart);
    // A click on the left axis (Set Min/Max) or the bottom axis (its range prompts); the title.
    void dbcLapTimesClickAxis(bool bottom);
    void dbcLapTimesClickTitle();
    // The car style menu's items: 0 colour, 1 line width, 2 shape, 3 shape size.
    void editCar(int what);

    // Removes the series that no car or virtual car of the lists uses any more.
    void TrimSeries();

    // Chart templates: the chart's titles, axes, colours and series with their points.
    bool SaveTemplate(const QString& file, QString* error = nullptr) const;
    bool LoadTemplate(const QString& file, QString* error = nullptr);

    // The chart's points as the exports write them.
    std::vector<graph::TSeriesData> ExportSeries() const;
    // The number of decimals of a time in this session (3 or 4).
    static int TimeDecimals();

    // The text a pass without a sender left behind while paused.
    static constexpr const char* kPaused = " (PAUSED)";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void createMenu();
    void connectHandlers();
    void FormShow();
    // A further graph window without a place of its own opens cascaded from the one before.
    void cascadeFromPreviousGraph(bool again = false);
    void fillSelectSection(int group, bool fromPopup);
    void ppmChartPopup();
    void applyDarkMode();
    void markPaused();
    std::optional<QString> ask(const QString& title, const QString& prompt, const QString& text);
    bool m_editCarMenu = false;
    bool m_shownBefore = false;
    friend struct TGraphRefresh;
    TMenuTable m_menu;
};

// The graph windows that exist, in slot order.
QList<TfrmGraphAnalysis*> GraphWindows();
