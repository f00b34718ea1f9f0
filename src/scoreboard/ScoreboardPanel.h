#pragma once
// The scoreboard's session panel: the run name, the flag picture, session
// time, time or laps to go, green and yellow totals, yellow periods, time of
// day, total laps and two logos. The texts are a pure function of the session
// record; the widget lays them out beside the grid (vertical) or above the
// two grids of road-course qualifying (horizontal).

#include "model/Records.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;

enum class TSbFlag : uint8_t { Unflagged, Green, Yellow, Red, White, Checker };

struct TSbPanelTexts {
    QString Session, SessionTime, TimeToGo, GreenTime, YellowTime, YellowPeriods, TimeOfDay, TotalLaps;
    QString TimeToGoCaption, GreenCaption, YellowCaption;
    bool TotalLapsShown = true;
    TSbFlag Flag = TSbFlag::Unflagged;
};

// The panel's texts from the displayed session; an empty track status is
// written back as "U". "C" and "K" both show the chequered flag.
TSbPanelTexts ScoreboardPanelTexts(TSessionInfo& session, bool oval);

// "images/flag_….png" of a flag.
QString ScoreboardFlagFileName(TSbFlag flag);

// Built-in pictures: the flags, and the two logos.
QPixmap ScoreboardBuiltInFlag(TSbFlag flag);
QPixmap ScoreboardBuiltInLogo(int which);

class TScoreboardPanel : public QWidget {
    Q_OBJECT
public:
    explicit TScoreboardPanel(QWidget* parent);

    // The six flag pictures: the program folder's files, else the built-ins.
    void LoadFlags(const QString& programFolder);
    void SetLogo(int which, const QPixmap& picture);
    // The values of one refresh; the flag picture changes only with its file.
    // True when a text outgrew its label and the panel wants laying out again.
    bool Show(const TSbPanelTexts& texts, QString& shownFlag, const QString& programFolder);
    // Lays the panel out: vertical beside the grid, or horizontal above the grids.
    void ResetSessionInfo(bool horizontal, int clientWidth, int clientHeight);
    // The captions' and values' fonts and colours.
    void ApplyFonts();

    QLabel* labSession;
    QLabel* valSession;
    QLabel* labSessionTime;
    QLabel* valSessionTime;
    QLabel* labTimeToGo;
    QLabel* valTimeToGo;
    QLabel* labGreenTime;
    QLabel* valGreenTime;
    QLabel* labYellowTime;
    QLabel* valYellowTime;
    QLabel* labYellowPeriods;
    QLabel* valYellowPeriods;
    QLabel* labTimeOfDay;
    QLabel* valTimeOfDay;
    QLabel* labTotalLaps;
    QLabel* valTotalLaps;
    QLabel* imgLogo1;
    QLabel* imgLogo2;
    QLabel* imgFlag;
    std::array<QPixmap, 6> Flags;
    TSbFlag ShownFlagKind = TSbFlag::Unflagged;

Q_SIGNALS:
    void logoDoubleClicked(int which);
    void panelDoubleClicked();

protected:
    bool m_horizontal = false;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
