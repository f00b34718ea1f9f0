#pragma once
// The session-status grid: time of day, elapsed time, time or laps to go and
// the flag times, with the track state in a coloured box beside it. The
// refresh computes every text here, including the race's laps to go and
// finish lap it writes back into the session record; drawing only paints.

#include "util/Colors.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>

#include <array>

// What the refresh needs of the main window.
struct TSessionStatusInput {
    bool UseSystemClock = false;    // "Use System Clock"
    bool SessionTime = false;       // "Session Time"
    bool TimedRace = false;         // "Timed Race"
    bool TimeDistanceRace = true;   // "Time/Distance Race"
    bool ReplayFileOpen = false;    // "Close File" enabled
    bool FeedConnected = false;
    double Now = 0;                 // date-time
    QString Column2Title = QStringLiteral("To Go");
    int FuelWindowFinishLap = 0;
};

struct TSessionStatusResult {
    // Texts of row 1; a cell left unset keeps what it showed.
    std::array<QString, 6> Cells;
    std::array<bool, 6> CellSet {};
    // The track-state box; what is unset keeps its last value.
    bool PictureSet = false;
    QString PictureText;
    bool PictureColorSet = false;
    TColor PictureColor = clWhite;
    // The timed race ran out of time with laps left: "Time/Distance Race" is checked.
    bool SwitchToTimeDistanceRace = false;
    int FuelWindowFinishLap = 0;
};

// One refresh of the session status (UpdateSessionInfo): works on a copy of
// the live (or replayed) session record and writes it back.
TSessionStatusResult UpdateSessionInfo(const TSessionStatusInput& input);

// The grid: 6 columns by 2 rows, row 0 the titles, row 1 the values; every
// cell's background and text colour follow from its column and text.
class TSessionStatusModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSessionStatusModel(QObject* parent = nullptr);

    QString cell(int col, int row) const;
    // Signals only a changed text.
    void setCell(int col, int row, const QString& text);

    static TColor CellBackground(int col, const QString& text);
    static TColor CellTextColor(int col, const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::array<std::array<QString, 6>, 2> m_cells;
};

// The coloured box with the track state (imgPitStatus).
class TPitStatusBox : public QWidget {
    Q_OBJECT
public:
    explicit TPitStatusBox(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    TColor color() const { return m_color; }
    void setStatus(const QString& text, TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitWidestFlag();

    QString m_text;
    TColor m_color = clWhite;
};
