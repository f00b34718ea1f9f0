#pragma once
// The fuel part of the Pit Stops page: the tab's fuel fields and the per-car
// fuel-economy table, saved into the cars of the session and FuelEconomy.ini,
// reset from the fields, and moved through CSV files.

#include "util/Colors.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class TfrmSetup;

namespace lv {
class StringGrid;
}

// Litres per US gallon, km per mile, and mpg <-> L/100 km (either way).
inline constexpr double LitresPerGallon = 3.7854118;
inline constexpr double KmPerMile = 1.609344;
inline constexpr double MpgLitresFactor = 235.21458432752723;

// The export's header line from the titles: the first two economy titles
// become "GREEN(MPG)"/"YELLOW(MPG)", or in metric mode "Green(L/100KM)"/"Yellow(L/100KM)".
QString FuelCsvHeader(const QStringList& titles, bool metric);

// The fields of one CSV line ("," separated, a quoted field may hold commas).
QStringList SplitFuelCsvLine(const QString& line);

class TFuelEconomyPage : public QWidget {
    Q_OBJECT
public:
    explicit TFuelEconomyPage(TfrmSetup& setup);

    // ---- handlers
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
    QLineEdit* edtCapacity = nullptr;
    QLineEdit* edtFuelEconomyTrackLength = nullptr;
    QLineEdit* edtTotalLaps = nullptr;
    QLineEdit* edtPaceLaps = nullptr;
    QLineEdit* edtRaceDuration = nullptr;
    QLineEdit* edtPitTime = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnReset = nullptr;
    lv::StringGrid* sgdFuelEconomy = nullptr;
    int ActiveCol = -1;
    int ActiveRow = -1;

private:
    TfrmSetup& m_setup;
};

// Lays the page into the setup window's Pit Stops tab (the program's registration).
void RegisterFuelEconomyPage();
