#pragma once
// The post-pit window: the team car and its post-pit time window, a second
// post-pit car for the track map, and a fuel calculator for any car.

#include "util/Colors.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// A round marker of the map's colour.
class TPostPitShape : public QWidget {
    Q_OBJECT

public:
    explicit TPostPitShape(QWidget* parent = nullptr);
    TColor Color = clBlue;
    void setColor(TColor color);
    void setMarkerWidth(int width);

Q_SIGNALS:
    void pressed(Qt::MouseButton button, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// What the track map reads of the second post-pit car while drawing.
struct TPostPitSecondCar {
    QString Car;   // trimmed; empty: no second marker
    QString Start; // seconds, as typed
    QString Range; // seconds, as typed
    TColor Color = clBlue;
};
// Nothing (an empty car) while the window does not exist.
TPostPitSecondCar PostPitSecondCar();

// The track map's side of the markers, set by the map window; empty members
// leave the first marker as it is.
struct TPostPitMapHooks {
    std::function<TColor()> PostPitCarColor;
    std::function<int()> PostPitSize;
    std::function<void()> SetPPSColor;     // the map's colour dialog
    std::function<void()> setPostPitSize;  // the map's size prompt
};
TPostPitMapHooks& PostPitMapHooks();

class TfrmPostPitCar : public QWidget {
    Q_OBJECT

public:
    explicit TfrmPostPitCar(QWidget* parent = nullptr);

    // The handlers of the edits, by the edit that lost the focus.
    void UpdateSettings(QLineEdit* sender);
    void SetCustomFuelAvailable(QLineEdit* sender);
    void setCustomGreenEconomy(QLineEdit* sender);
    void cbxCarNumberDropDown();
    void SelectCar();
    void btnApplyClick();
    void FormShow();
    void SetColor();
    void SetPPSWidth();

    QLineEdit* edtPostPitCar = nullptr;
    QLineEdit* edtPostPitStart = nullptr;
    QLineEdit* edtPostPitRange = nullptr;
    QLineEdit* edtPostPitEnd = nullptr;
    TPostPitShape* shpPPS = nullptr;
    QLineEdit* edtPostPit2Car = nullptr;
    QLineEdit* edtPostPit2Start = nullptr;
    QLineEdit* edtPostPit2Range = nullptr;
    QLineEdit* edtPostPit2End = nullptr;
    TPostPitShape* shpPPS2 = nullptr;
    QComboBox* cbxCarNumber = nullptr;
    QPushButton* btnApply = nullptr;
    QLineEdit* edtCustomFuelCapacity = nullptr;
    QLineEdit* edtCustomFuelUsed = nullptr;
    QLineEdit* edtCustomFuelAvailable = nullptr;
    QLabel* labMPG = nullptr;
    QLabel* labGPL = nullptr;
    QLabel* labLPT = nullptr;
    QLineEdit* edtCustomGreenEconomy = nullptr;
    QLineEdit* edtCustomGreenPerLap = nullptr;
    QLineEdit* edtCustomGreenPerTank = nullptr;
    QLineEdit* edtCustomYellowEconomy = nullptr;
    QLineEdit* edtCustomYellowPerLap = nullptr;
    QLineEdit* edtCustomYellowPerTank = nullptr;
    QMenu* ppmPPS = nullptr;
    TPostPitShape* ActiveShape = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void shapePressed(TPostPitShape* shape, Qt::MouseButton button, const QPoint& globalPos);
    void economyRow(QLineEdit* sender, bool green);
};

// The one post-pit window (null until start-up creates it).
extern QPointer<TfrmPostPitCar> frmPostPitCar;

// Fills the window's start-up row and the "Post Pit Settings" item's command.
void RegisterPostPitWindow();
