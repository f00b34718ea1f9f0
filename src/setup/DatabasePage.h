#pragma once
// The setup window's Database page: the session database's tables and a
// custom query shown in grids, Restore Session (another stored session
// database becomes the live one), Merge Sessions (another session database's
// rows appended), and, on the General page, the folder pickers and the
// clean-up of old logs and session files.

#include "shell/MenuTable.h"
#include "shell/SessionReader.h"

#include <QString>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class TDataNavigator;
class TfrmSetup;

namespace lv {
class DataGrid;
class Database;
class DatasetModel;
}

class TDatabasePage : public QWidget {
    Q_OBJECT
public:
    // The page's pop-up menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    explicit TDatabasePage(TfrmSetup& setup);
    ~TDatabasePage() override;

    // ---- handlers
    void tabDatabaseShow();
    void cbxTablesChange();
    void UpdateCustomQuery();
    // Before the grids' menu shows: "Select Session" only for SessionInfo on the Tables page.
    void ppmDatabasePopup();
    void mnuResizeGridClick();
    void SelectSession();
    void btnSelectDatabaseClick();
    void MergeSessions();
    void btnLogPathClick();
    void btnDatabasePathClick();
    void DeleteLogfiles();
    void btnDeleteSessionFilesClick();

    QTabWidget* pgDatabaseTables = nullptr;
    QWidget* tabTables = nullptr;
    QWidget* tabCustomQuery = nullptr;
    QComboBox* cbxTables = nullptr;
    lv::DataGrid* dbgSelectedTable = nullptr;
    lv::DatasetModel* dsSelectedTable = nullptr;
    TDataNavigator* navSelectedTable = nullptr;
    lv::DataGrid* dbgCustomQuery = nullptr;
    lv::DatasetModel* dsCustomQuery = nullptr;
    TDataNavigator* navCustomQuery = nullptr;
    QLineEdit* edtCustomQuery = nullptr;
    QLabel* labCustomQuery = nullptr;
    QPushButton* btnSelectDatabase = nullptr;
    QPushButton* btnMergeSessions = nullptr;
    QMenu* ppmDatabase = nullptr;
    QAction* mnuSelectSession = nullptr;
    QAction* mnuResizeGrid = nullptr;
    // The table the Tables page shows; empty before one was chosen.
    QString SelectedTable;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Where the pages read: the shared read-only connection to the session
    // file, or the session database itself while it lives in memory.
    lv::Database* reader();
    void showTable(const QString& table);
    // While the page shows, its grids follow the session's file: the rows
    // written since they read, and the next file once the session moves on.
    void followSession();
    // Moves when rows were committed to the file the page reads.
    qint64 changeStamp(lv::Database* db) const;
    static QString tableSchema(lv::Database* db, const QString& table);
    void cleanFolder(const QString& question, const QStringList& masks);

    TfrmSetup& m_setup;
    TSessionReader m_reader;
    TMenuTable m_menu;
    // The query the custom grid showed when its file went: read again from the next one.
    QString m_lostQuery;
    QTimer* m_follow = nullptr;
    // The connection and its change stamp the grids read last.
    lv::Database* m_followed = nullptr;
    qint64 m_followedStamp = -1;
};

// Lays the page into the setup window's Database tab (the program's registration).
void RegisterDatabasePage();
