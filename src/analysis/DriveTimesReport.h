#pragma once
// The drive-times report: for every driver of the cars the user follows, the
// stints driven, the total against the class limits and the standing in the
// sliding drive window, one row per driver (or driver and car) in a table of
// the pop-ups' in-memory database, refreshed once a second from the session's
// Stints table.

#include "analysis/calc/DriveTimes.h"
#include "model/DisplayTick.h"
#include "shell/MenuTable.h"
#include "shell/SessionReader.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace lv {
class Database;
class DataGrid;
class DatasetModel;
class IniFile;
class Table;
}

class TfrmDriveTimesReport : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmDriveTimesReport(QWidget* parent = nullptr);
    ~TfrmDriveTimesReport() override;

    // ---- the display contract: once the window has been shown, the session
    // clock redraws it, at most once a second.
    void reset() override;
    bool note(const TDisplayChanges& changes) override;
    void draw(const TDisplayView& view) override;
    bool shown() const override;

    // The window's section of a settings file (placement, font, the menu's
    // marks, the four limits); the window is not shown here.
    void LoadSettings(const QString& fileName, const QString& section);
    // Renews the Set captions and writes the section into `ini`, or into the
    // file (empty: the program settings file).
    void SaveSettings(lv::IniFile* ini = nullptr, const QString& fileName = {});

    // Shows: the class limits read again, the car list built, a full refresh.
    // Nothing while the window is docked out of sight.
    void FormShow();
    // An option entry was clicked (null: the team cars changed).
    void toggleMenuItem(QAction* sender);
    void ResetColumns();
    void BuildCarFilter();
    // Fills the result table from the session's Stints table.
    void RefreshDriveTimes();

    void HideColumn();
    void SetFont();
    void SetMaximumTime();
    void SetMinimumTime();
    void SetDriveWindow();
    void SetMaxInWindow();
    void SaveCSV();
    void CopyToClipboard();
    void SaveLayout();
    void LoadLayout();
    void Print();
    void SaveDriverClassifications();
    void Close();
    // A click on a column's title: that field sorts first, the previous one second.
    void SelectIndex(int logicalColumn);
    void SetActiveCol(int logicalColumn, Qt::MouseButton button);

    // The report's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    QString GridLayoutFile() const;
    QString TableName() const { return m_tableName; }
    lv::Table* ResultTable() const { return DriveTimesTable.get(); }

    lv::DataGrid* dbgResults = nullptr;
    lv::DatasetModel* DataSource = nullptr;
    QMenu* ppmMenu = nullptr;
    QMenu* mnuRatings = nullptr;
    QMenu* mnuClasses = nullptr;
    QFont FontDialogFont;
    int ActiveCol = -1;
    QRect FloatRect;

    QString SortField;
    QString SortField2;
    int StintColumns = 0;
    bool RefreshPending = false;
    QString SortIndexName;
    QString LongestRating;
    QStringList CarList;
    int32_t MaxTime = 0;         // ticks
    int32_t MinTime = 0;         // ticks
    int32_t DriveTimeWindow = 0; // ticks
    int32_t DriveTimeMax = 0;    // ticks
    // Refreshes that read the Stints table (tests).
    int RefreshCount = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void teamCarsChanged();

private:
    void buildMenu();
    void addClassEntries(const lv::IniFile* settings);
    QAction* ratingEntry(const QString& rating, bool create);
    void applyFont(const QFont& font);
    void publishLimits();
    bool createTable();
    void dropTable();
    void bindTable();
    void creationLayout();
    void applyColumnRule(int column, const TDriveTimesColumnRule& rule);
    void setColumnWidthFor(int column, const QString& sample);
    TDriveTimesLayoutState layoutState() const;
    lv::Database* sessionReader();
    // Asks for a limit as a time text; false when cancelled or refused.
    bool askLimit(const QString& title, const QString& prompt, int32_t& ticks);
    // askLimit for a limit of the team car's class, kept under `classSection` of "ClassColors.ini".
    void askClassLimit(const QString& title, const QString& prompt, const QString& classSection, int32_t& ticks);
    // The limit items' captions with their values.
    void captionLimits();
    void rebuild();
    QString section() const { return objectName(); }

    std::unique_ptr<lv::Table> DriveTimesTable;
    QString m_tableName;
    int m_gridColumnsBefore = 0;
    // The columns the user hid (or a reset hid), by field name: an option's rebuild keeps them hidden.
    QStringList m_hiddenFields;
    bool m_quitting = false;
    TSessionReader m_reader;
    bool m_timerOn = false;
    bool m_cleared = false;
    QElapsedTimer m_lastDraw;
    std::vector<int> m_stintFields; // In, Out, In, Out … field numbers of the table
    TMenuTable m_menu;
};

// The report window while it exists.
extern QPointer<TfrmDriveTimesReport> frmDriveTimesReport;
