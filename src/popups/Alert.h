#pragma once
// The alert window: a large, borderless, semi-transparent box over the middle
// of the main window that shows a text its callers set, and hides itself when
// its timer fires or the text is clicked.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace lv {
class TSVATimer;
}

class TfrmAlert : public QWidget {
    Q_OBJECT

public:
    explicit TfrmAlert(QWidget* parent = nullptr);

    // The timer's and the text's handler: resets the look, stops the timer
    // (interval 0) and hides the window.
    void HideAlert();
    // Resets the look for the next showing; a failure arms a 10-second self-hide.
    void FormHide();
    void FormShow();

    QLabel* imgAlert = nullptr;
    QLabel* txtAlert = nullptr;
    lv::TSVATimer* Timer = nullptr; // interval 0 never fires
    QString AlertText;

protected:
    // The steps of the reset (picture hidden, text filling the window at 36
    // points, alpha blending on); it may throw.
    virtual void resetLook();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one alert window (null until start-up creates it).
extern QPointer<TfrmAlert> frmAlert;

// Fills the window's start-up row and its showing at start-up (hide timer
// 10000 ms, text at 12 points).
void RegisterAlertWindow();
// That showing.
void ShowAlertAtStartup();
