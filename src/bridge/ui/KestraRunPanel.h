#pragma once
// The bridge window's run selection: the "Runs" group (events, then the
// event's runs) on the Settings page, and the "Results" page with the run's
// results, the refresh commands, the message thread's state and "Define
// Track". Double-clicking a run makes it the session's run.

#include <QObject>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;
class TfrmKestraModule;
namespace lv {
class DataGrid;
class DatasetModel;
} // namespace lv

class TKestraRunPanel : public QObject {
    Q_OBJECT

public:
    explicit TKestraRunPanel(TfrmKestraModule& module);

    QGroupBox* grpRuns = nullptr;
    lv::DataGrid* dbgEvents = nullptr;
    lv::DataGrid* dbgRuns = nullptr;
    QWidget* tabResults = nullptr;
    lv::DataGrid* dbgResults = nullptr;
    QLabel* dbtFlag = nullptr;
    QCheckBox* ckUseQuery = nullptr;
    QCheckBox* ckAutoRefresh = nullptr;
    QComboBox* cbxRefreshObject = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnRefreshAll = nullptr;
    QPushButton* btnGetSectionTimes = nullptr;
    QPushButton* btnGetLineCrossings = nullptr;
    QPushButton* btnProcessKestra = nullptr;
    QPushButton* btnDefineTrack = nullptr;
    lv::DatasetModel* dsEvents = nullptr;
    lv::DatasetModel* dsRuns = nullptr;
    lv::DatasetModel* dsResults = nullptr;

    void SelectEvent();
    void SelectRun();
    void SetActiveRunID();
    void RefreshSelection();
    void RefreshObject(QObject* sender);
    void btnRefreshAllClick();
    void btnProcessKestraClick();
    // Defines the track from the mirror (the button, the output's refresh).
    void DefineTrack();
    void mnuSortTrackClick();
    // Sizes the run grid to its contents and gives the event grid's room to the names.
    void FormShow();
    // Reads the grids again where their tables were written.
    void RefreshGrids();

protected:
    // Key-up in the object box: Enter refreshes the object, Ctrl+Delete drops the entry.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmKestraModule& m;
    QTimer* m_refresh = nullptr;
};
