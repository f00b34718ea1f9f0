#pragma once
// The telemetry table: every car's latest telemetry sample in one row, one
// column per value by title, painted with warning colours. Its timer is also
// the clock of the gauge windows: each tick refreshes the table, then every
// gauge, handing the auto-switching ones a car by the table's sort order.

#include "model/DisplayTick.h"
#include "shell/MenuTable.h"
#include "telemetry/TelemetryCells.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace lv {
class IniFile;
class StringGrid;
class TSVATimer;
}

class TfrmTelemetryTable : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmTelemetryTable(QWidget* parent = nullptr);
    ~TfrmTelemetryTable() override;

    // ---- the display contract: the table refreshes at the rate the user
    // chose (its timer, which also switches the auto-switching gauges between
    // cars); the tick draws it when the session was cleared.
    static constexpr uint32_t DrawsOn = dcSessionCleared;
    void reset() override { m_cleared = true; }
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView&) override
    {
        if (std::exchange(m_cleared, false))
            updateTelemetry();
    }
    bool shown() const override { return isVisible(); }

    // Empty file name: the program settings file.
    void LoadSettings(const QString& fileName = {});
    void SaveSettings(const QString& fileName = {});
    void Undock();

    // Rebuilds the title row and the column widths.
    void updateTelemetryTitles();
    // One refresh of the grid (nothing while it is not shown).
    void updateTelemetry();
    // Fills grid row `row` from competitor `index`.
    void UpdateTelemetryRows(int row, int32_t index);
    // The timer's tick: the table, then the gauge windows.
    void tmrUpdateTelemetryTimer();

    void ResetColumns();
    void setRefreshRate();
    void setMinimumTirePressure();
    void setMaximumTirePressure();
    void AuditLogs();
    void ResetTelemetry();
    void SetFont();
    // A double-click on the grid: acts on the column of the selected cell.
    void sgdTelemetryDblClick();
    // The competitor of a grid row by the checked sort order; −1 for none.
    int32_t RowCompetitorIndex(int row) const;
    // The car a row shows (−1 for an empty row), as the last refresh left it.
    int32_t RowCar(int row) const;

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    TTelemetryOptions options() const;
    // Switches the timer as the main window's Telemetry "Enabled" says.
    void followEnabled();

    lv::StringGrid* sgdTelemetry = nullptr;
    lv::TSVATimer* tmrUpdateTelemetry = nullptr;
    TMenuTable m_menu;
    QMenu* ppmTelemetry = nullptr;
    bool telemupdating = false;
    QString fieldtitles;
    std::array<double, 4> TPMin{1.0, 1.0, 1.0, 1.0};
    std::array<double, 4> TPMax{4.0, 4.0, 4.0, 4.0};
    int ActiveRow = -1;
    bool m_cleared = false; // the session was cleared since the last draw
    int ActiveCol = -1;
    QRect WindowPosition;
    // The options as the grid's last paint read them.
    TTelemetryOptions PaintOptions;
    // Refreshes run by the timer or a click (tests and the benchmark count them).
    int64_t Refreshes = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void askLimits(std::array<double, 4>& limits, const QString& title, const QString& word);
    bool pageChainShown() const;
    std::vector<int32_t> m_rowCars; // grid row → competitor index (−1: none)
};

// The one telemetry table (null until start-up creates it).
extern QPointer<TfrmTelemetryTable> frmTelemetryTable;

// Fills the table's start-up row and the gauge windows' row of the hub.
void RegisterTelemetryWindows();
