#pragma once
// Time cards: the laps of one car, a few cars or all cars, lap by lap, from
// the data model or from the session logs, with summary rows for one car.
// Each card keeps its rows in a table of the pop-ups' own in-memory database,
// so that reading and writing them never waits on the live session's writer.

#include "model/DisplayTick.h"
#include "platform/ui/DataGrid.h"
#include "popups/TimeCardCells.h"
#include "shell/MenuTable.h"
#include "shell/SessionReader.h"
#include "util/ui/DatasetModel.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QPainter;

namespace lv {
class Database;
class IniFile;
class Table;
}

class TfrmTimeCard : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmTimeCard(QWidget* parent = nullptr);
    ~TfrmTimeCard() override;

    // ---- the display contract: a card refills only on command (Refresh, an
    // option, the car list, the lap comparison), so no change of a pass draws it.
    static constexpr uint32_t DrawsOn = 0;
    // A new session: the card's rows go (the previous session's laps); the next
    // Refresh fills it from the new session. The title names the new session
    // once its code is known.
    void reset() override;
    bool note(const TDisplayChanges& changes) override;
    void draw(const TDisplayView&) override;
    bool shown() const override { return isVisible(); }

    // Opens or brings forward the card for a car text and fills it.
    static TfrmTimeCard* ShowForCar(const QString& carText);

    // Fills the table for the cars of the list ("," or blanks between), or all cars.
    void RefreshTimeCard(const QString& cars);
    // The showing; with the Refresh item as sender it fills the card again.
    void FormShow(QObject* sender);
    // An option item was switched: the table is rebuilt and filled at once.
    void UpdateMenuItem(QAction* item);
    void ResetColumns();
    // "All Sections": every section kind but the custom sections checked, then Reset Columns.
    void ToggleAllSections();
    void HideColumn();
    // A click on a column's title: sorts on its field, the previous key second.
    void SelectIndex(int logicalColumn);
    // A mouse button on the grid: the column under it becomes the active one.
    void SetActiveCol(Qt::MouseButton button, const QPoint& pos);

    // The queries: the user's own SELECT over the card or the session's logs.
    void setCustomQuery();
    void TopLapsFilter();
    void P2PLaps();
    void NonP2PLaps();
    void GreenLaps();
    void NonGreenLaps();
    void UpdateCarList();
    void Compare2Laps();
    bool customQueryMode() const { return m_queryDb != nullptr; }
    QString QueryText;
    void LoadLayout(const QString& fileName = {}, lv::IniFile* ini = nullptr);
    void SaveLayout(const QString& fileName = {}, lv::IniFile* ini = nullptr);
    void LoadLayout1Click();
    void SaveCSV();
    void Print();
    void PrintTo(QPainter& painter);
    void CopyToClipboard();
    void SetFont();
    void Close();

    // The card's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }
    QString tableName() const { return m_tableName; }
    bool hasTable() const { return m_table != nullptr; }
    // The ".dbg" column-layout file: the settings base name with ".dbg".
    static QString GridLayoutFile();

    // The cell colours and number formats as the card's options stand.
    TTimeCardPaintOptions paintOptions() const;

    int Tag = -1;
    QString SortField;
    QString PreviousSortField;
    QString CarText;
    QStringList CarList;
    bool HasPushToPass = false;
    bool HasTireCompounds = false;
    QRect FloatRect;
    lv::DataGrid* dbgResults = nullptr;
    lv::DatasetModel* DataSource = nullptr;
    QMenu* ppmMenu = nullptr;
    int ActiveColumn = -1;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a Refresh brings the grid back: the record the user was on, or
    // the last record (no bookmark) when that was near the end.
    struct TCardPlace {
        lv::DatasetModel::Bookmark Record;
        int Column = -1;
    };
    TCardPlace cardPlace() const;
    void goToPlace(const TCardPlace& place);
    bool createTable(bool fromRefresh);
    void dropTable();
    void bindDataSource();
    void refreshCar(const QString& car, int32_t& lastCompetitor);
    void fillFromModel(const QString& car, int32_t& lastCompetitor);
    void fillFromLogs(const QString& car, int32_t& lastCompetitor);
    void writeSummaryRows(int32_t competitor);
    QString sessionCaptionTail() const;
    void setFieldTitles();
    // Runs a query the user wrote or chose; false (with a message) when it is refused or fails.
    bool runQuery(const QString& sql);
    void bindQuery();
    void leaveQueryMode();
    lv::Database* sessionReader();
    void prepareQuery(const QString& sql);

    std::unique_ptr<lv::Table> m_table;
    // The (car, elapsed ticks) of the laps the model path found or wrote in the table.
    using TRowKey = std::pair<QString, int64_t>;
    QSet<TRowKey> m_written;
    QString m_tableName;
    QStringList m_sectionFields;
    TMenuTable m_menu;
    bool m_firstShowDone = false;
    // The title still names the session before the last clear.
    bool m_titleBehind = false;
    // Custom-query mode: the database the query runs on (null in table mode).
    lv::Database* m_queryDb = nullptr;
    // The session database opened for reading only: a query cannot change it
    // (with the session's tables in memory, the session's own, read only as well).
    TSessionReader m_sessionReader;
    // Compare 2 Laps: the laps kept, by elapsed time in seconds; empty for none.
    std::optional<std::pair<double, double>> m_compareRange;
};

// Every time card in order of creation; entries are never removed.
std::vector<QPointer<TfrmTimeCard>>& frmTimeCard();

// Makes a window visible through its dock parents (or toggles a floating one).
void BringFormToView(QWidget* form);

// Fills the "Time Card" item's command: the card of the results grid's
// current car, or of all cars without one.
void RegisterTimeCards();
