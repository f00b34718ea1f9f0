#pragma once
// The flag times window: the session's flag periods, one row per period,
// straight from the session database's "FlagTimes" table, coloured by the
// period's track status.

#include "model/DisplayTick.h"
#include "platform/ui/DataGrid.h"
#include "shell/MenuTable.h"
#include "util/CellStyle.h"
#include "util/Colors.h"

#include <QElapsedTimer>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAction;
class QMenu;
class QPainter;
class QTimer;

namespace lv {
class DatasetModel;
class IniFile;
}

// The background of a row by its TrackStatus ("G"/"GREEN", "Y"/"YELLOW",
// "R"/"RED", any case); nothing for null or any other status.
std::optional<TColor> FlagTimesRowColor(const QVariant& trackStatus);

// A cell's text and alignment by its field's name and kind (right-aligned,
// else centred); a field of a kind the window does not draw is not Drawn and
// the grid's own drawing stands.
TCellStyle FlagTimesCellText(const QString& field, lv::FieldKind kind, const QVariant& value, int32_t timeResolution);

class TfrmFlagTimes : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmFlagTimes(QWidget* parent = nullptr);
    ~TfrmFlagTimes() override;

    // ---- the display contract: new and growing flag periods show without a
    // Refresh; the table is read again only when it was written.
    static constexpr uint32_t DrawsOn = dcFlags | dcClock | dcSessionCleared;
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView& view) override;
    bool shown() const override { return isVisible(); }

    // Empty file name: the program settings file.
    void LoadSettings(const QString& fileName = {});
    void SaveSettings(const QString& fileName = {});
    void Undock();

    // "Refresh": binds the grid to the table again and reads it.
    void FormShow();
    void ResetColumns(bool fromMenu);
    void SaveLayout() { SaveSettings(); }
    void LoadLayout();
    void HideColumn();
    void SetFont();
    void SaveCSV();
    void Print();
    // Prints on a job the caller has begun.
    void PrintTo(QPainter& painter);
    void CopyToClipboard();
    void CopyImageToClipboard();
    void Close();
    // The right-click on the grid: column (logical) or −1 outside the data columns.
    void setActiveCol(int logicalColumn, Qt::MouseButton button);

    // The column-layout file beside the settings file.
    static QString GridLayoutFile();

    // The window's menu items by name.
    TMenuTable& menus() { return m_menu; }
    const TMenuTable& menus() const { return m_menu; }

    lv::DataGrid* dbgResults = nullptr;
    lv::DatasetModel* DataSource = nullptr;
    QMenu* ppmMenu = nullptr;
    QAction* mnuRefresh = nullptr;
    QAction* mnuPrint = nullptr;
    QAction* mnuSaveCSV = nullptr;
    QAction* mnuCopyToClipboard = nullptr;
    QAction* mnuCopyImageToClipboard = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuHideColumn = nullptr;
    QAction* mnuResetColumns = nullptr;
    QAction* mnuSavelayout = nullptr;
    QAction* mnuLoadLayout = nullptr;
    QAction* mnuSetFont = nullptr;
    QFont FontDialogFont;
    int ActiveCol = -1;
    QRect WindowPosition;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void applyFont(const QFont& font);
    // Docked and where, or the floating bounds.
    void writePlace(lv::IniFile& ini) const;
    void bindTable();
    // Reads the table again when it was written, unless the database's writer
    // still has queued writes (then a little later, or at the latest after
    // kLongestPutOffMs, when the read waits for them).
    void readTable();
    static constexpr int kLongestPutOffMs = 1000;
    static constexpr int kRetryMs = 20;

    TMenuTable m_menu;
    // The session database's file closes (a new session, New Database): the
    // grid lets go of it and is bound to the next one.
    int m_releaseId = 0;
    QTimer* m_retry = nullptr;
    QElapsedTimer m_putOff;
};

// The one flag times window (null until start-up creates it).
extern QPointer<TfrmFlagTimes> frmFlagTimes;

// Fills the window's start-up row and the "Flag Times" item's command.
void RegisterFlagTimesWindow();
