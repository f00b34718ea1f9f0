#pragma once
// The Pit Stops page: the fuel-economy converter and the pit-window
// calculator over the tab's fuel fields (their arithmetic is PitWindows.h),
// the pit time, range, flow rate and thresholds, the team car's average-lap
// override, and the per-car fuel-economy table, saved into the cars of the
// session and FuelEconomy.ini, reset from the fields, and moved through CSV files.

#include "setup/FuelEconomyCsv.h"
#include "setup/PitWindows.h"
#include "shell/MenuTable.h"
#include "util/Colors.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TSetupColorLabel;
class TfrmSetup;

namespace lv {
class StringGrid;
}

// The export's header line from the titles: the first two economy titles
// become "GREEN(MPG)"/"YELLOW(MPG)", or in metric mode "Green(L/100KM)"/"Yellow(L/100KM)".
QString FuelCsvHeader(const QStringList& titles, bool metric);

class TFuelEconomyPage : public QWidget {
    Q_OBJECT
public:
    // The page's pop-up menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    explicit TFuelEconomyPage(TfrmSetup& setup);

    // ---- handlers of the fuel fields and the pit stops
    // Leaving one of the eleven fuel fields.
    void validateField(QLineEdit* sender);
    void validateAllFields();
    void calculatePitWindows();
    // Leaving the pit time, the range or the flow rate.
    void SetPitTime();
    void edtWarnThresholdExit();
    void edtAlertThresholdExit();
    void SetWarnColor();
    void SetAlertcolor();
    void OverrideLapTime();
    void edtAverageLapTimeDblClick();
    void ckUseIndividualMaxLapsClick();

    // ---- handlers of the table
    void SaveFuelEconomy();
    void ResetFuelEconomy();
    void ExportFuelEconomy();
    void ImportFuelEconomy();
    // Double click on the cell last pressed (ActiveCol, ActiveRow).
    void setCarColor();
    // The titles and one row per live car; typed cells of the cars kept.
    void FillTable();

    // The drawing of a data cell: brush and font, or nothing for the table's own.
    struct TCellLook {
        TColor Brush;
        TColor Font;
    };
    std::optional<TCellLook> CellLook(int col, int row) const;

    static QString FuelFile();
    int CarColumn() const;              // "Car" in any case, -1 without
    int ColumnTitled(const QString& title) const; // exactly

    QLineEdit* edtFuelEconomy_G = nullptr;
    QLineEdit* edtFuelEconomy_Y = nullptr;
    QLineEdit* edtPerLap_G = nullptr;
    QLineEdit* edtPerLap_Y = nullptr;
    QLineEdit* edtPerTank_G = nullptr;
    QLineEdit* edtPerTank_Y = nullptr;
    QLineEdit* edtCapacity = nullptr;
    QLineEdit* edtFuelEconomyTrackLength = nullptr;
    QLineEdit* edtTotalLaps = nullptr;
    QLineEdit* edtPaceLaps = nullptr;
    QLineEdit* edtYellowLaps = nullptr;
    QLineEdit* edtRaceDuration = nullptr;
    QLineEdit* edtGreenLapTime = nullptr;
    QLineEdit* edtYellowLapTime = nullptr;
    QLineEdit* edtPitTime = nullptr;
    QLineEdit* edtWarnThreshold = nullptr;
    QLineEdit* edtAlertThreshold = nullptr;
    QLineEdit* edtAverageLapTime = nullptr;
    TSetupColorLabel* labWarnThreshold = nullptr;
    TSetupColorLabel* labAlertThreshold = nullptr;
    QCheckBox* ckOverrideLapTime = nullptr;
    QCheckBox* ckUseIndividualMaxLaps = nullptr;
    QPushButton* btnCalc = nullptr;
    QLabel* txtStopsRequired = nullptr;
    QLabel* labETAGreen = nullptr;
    QLabel* labETAYellow = nullptr;
    QLabel* labTotalLapswYellow = nullptr;
    // An economy, per-lap or per-tank field was edited since the last conversion.
    bool changed = false;
    QPushButton* btnSave = nullptr;
    QPushButton* btnReset = nullptr;
    lv::StringGrid* sgdFuelEconomy = nullptr;
    int ActiveCol = -1;
    int ActiveRow = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPitStopFields(QVBoxLayout* layout);
    QLineEdit* fuelField(TFuelField field) const;
    TFuelEconomyInput fuelInput(TFuelField sender) const;
    // A threshold box into its setting; the message and the old value on bad text.
    void setThreshold(QLineEdit* box, int32_t& threshold);
    void pickColor(TColor& color, TSetupColorLabel* label);

    TfrmSetup& m_setup;
    TMenuTable m_menu;
};

// Lays the page into the setup window's Pit Stops tab (the program's registration).
void RegisterFuelEconomyPage();
