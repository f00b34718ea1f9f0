#pragma once
// The stint report: one row per driver stint of the team car, the followed
// cars or all cars, in a table of the pop-ups' in-memory database shown by a
// data grid; it docks, prints and copies, and corrects stints by hand.
// PopUps > "Stint Report" (Alt+F2) opens it.

#include "analysis/calc/StintReportCalc.h"
#include "model/DisplayTick.h"
#include "shell/MenuTable.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPainter;

namespace lv {
class DataGrid;
class DatasetModel;
class IniFile;
class Table;
}

struct TStintEditContext;

// Where the report reads the drive-times report's drive window.
std::function<TDriveWindow()>& StintReportDriveWindow();

class TfrmStintReport : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmStintReport(QWidget* parent = nullptr, bool detached = false);
    ~TfrmStintReport() override;

    // ---- the display contract: the report refills on command (showing,
    // Refresh, its options and edits), so within a session no change of a
    // pass draws it. A new session empties it at once, and it fills from the
    // new session as soon as that has a stint to show.
    void reset() override;
    bool note(const TDisplayChanges& changes) override { return m_sessionBehind && changes.has(dcCars | dcLaps); }
    void draw(const TDisplayView&) override;
    bool shown() const override { return isVisible(); }

    // The showing, Refresh and the two "Include" items: the window itself as
    // sender rebuilds the table, any other sender refills it.
    void FormShow(QObject* sender);
    void RefreshStintTimes();
    // A click on a column's title: sorts on its field, the previous key second.
    void SelectIndex(int logicalColumn);
    // A double-click at a point of the grid's viewport.
    void DblClick(const QPoint& pos, Qt::KeyboardModifiers modifiers);

    void LoadSettings(const QString& fileName = {});
    void SaveSettings(const QString& fileName = {});
    void LoadLayout1Click();
    void ResetColumns();
    void HideColumn();
    void SetFont();
    void Print();
    void CopyToClipboard();
    void SaveCSV();
    void Close();

    // ---- correcting stints by hand
    void EditStint();
    void EditStintDialog(const QString& column);
    void InsertStint();
    void DeleteStint();
    void DeleteEmptyPitStops();

    // The report's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    QString tableName() const { return m_tableName; }
    bool hasTable() const { return m_table != nullptr; }
    // "SF2_PitStops.dbg" beside the settings file.
    static QString LayoutFile();
    // The current row's field, null without one.
    QVariant currentValue(const QString& field) const;
    int currentRow() const;

    int Tag = -1;
    QString CarList;
    QString SortField;
    QString PreviousSortField;
    int SelectedColumn = -1; // the column of the last cell click
    int HideColumnTarget = -1; // the title pressed last
    QRect FloatRect;
    QFont FontDialogFont;
    lv::DataGrid* dbgResults = nullptr;
    lv::DatasetModel* DataSource = nullptr;
    QMenu* ppmMenu = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isMainReport() const;
    bool createTable();
    void dropTable();
    void bindDataSource();
    void applyFont(const QFont& font);
    void setFieldTitles();
    void sizeFirstShow();
    // The row of a stint by its identity, −1 when none.
    int rowOf(const QString& car, int32_t lapIn) const;
    void selectRow(int row);
    // Runs after an edit: totals, the Stints table, the report.
    void completeEdit(int32_t competitor);
    // Asks about the current row's stint (nothing: cancelled), finds it again and changes it
    // by `apply`, which returns the stint the neighbour rules start from; then completes the edit.
    void changeStint(const std::function<std::optional<TStint>(const TStint&, const TStintEditContext&)>& ask,
                     const std::function<int32_t(DynArray<TStint>&, int32_t, const TStint&)>& apply);
    // The pending times-of-day write-back, run by the display tick.
    void syncTimesOfDay();

    std::unique_ptr<lv::Table> m_table;
    QString m_tableName;
    TMenuTable m_menu;
    QString m_writeBackCars;
    bool m_syncJoined = false;
    // Cleared with the session, not yet filled from the new one.
    bool m_sessionBehind = false;
};

// The main stint report (one window), null before PopUps > "Stint Report".
extern QPointer<TfrmStintReport> frmStintReport;
// Every stint report window.
std::vector<QPointer<TfrmStintReport>>& StintReportWindows();
