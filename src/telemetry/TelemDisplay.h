#pragma once
// The telemetry gauge window: one car's latest sample as instruments (speed and
// engine-speed dials, a steering needle, throttle and brake bars, gear and
// push-to-pass), on a background that tells the car's state. It follows a
// fixed car, or in auto-switch mode the car the telemetry table's timer hands
// it (the leading active car when it picks for itself).

#include "model/DisplayTick.h"
#include "model/Records.h"
#include "util/Colors.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;

// A small instrument of ours: a dial, a horizontal scale with a centre split,
// or a vertical bar. Positions outside the range are held to it when drawn.
class TGauge : public QWidget {
    Q_OBJECT

public:
    enum class Kind : unsigned char { Circular, Linear, Bar };
    TGauge(Kind kind, double minimum, double maximum, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    void setMaximum(double value);
    double position() const { return m_position; }
    void setPosition(double value);
    void setText(const QString& text) { m_text = text; }
    void setEndTexts(const QString& left, const QString& right)
    {
        m_left = left;
        m_right = right;
    }
    TColor background() const { return m_background; }
    TColor pen() const { return m_pen; }
    // Dial and scale colours; the bar's own colour and the colour behind it.
    void setColors(TColor background, TColor pen);

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Kind m_kind;
    double m_min;
    double m_max;
    double m_position = 0;
    QString m_text;
    QString m_left;
    QString m_right;
    TColor m_background = clWhite;
    TColor m_pen = clBlack;
};

class TfrmTelemDisplay : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmTelemDisplay(QWidget* parent = nullptr);

    // ---- the display contract: the gauges follow the car's telemetry.
    static constexpr uint32_t DrawsOn = dcTelemetry | dcSessionCleared;
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView&) override { UpdateDisplay(); }
    bool shown() const override { return isVisible(); }

    // With ask (a double-click on the car, or "Add Display") the car is asked
    // of the user; else RegNr stands as set. Then the mode, the caption and one refresh.
    void SetCarNo(bool ask);
    // One refresh from the car's latest sample.
    void UpdateDisplay();
    // Auto-switch: the first active car of the running order.
    void AutoSelectCar();
    // Lays the instruments out over the client area and shows the size in the caption.
    void LayoutControls();

    QLabel* labCar = nullptr;
    QLabel* labP2P = nullptr;
    QLabel* labGear = nullptr;
    TGauge* gfxSpeed = nullptr;
    TGauge* gfxRPM = nullptr;
    TGauge* gfxSteering = nullptr;
    TGauge* gfxThrottle = nullptr;
    TGauge* gfxBrake = nullptr;
    QPoint Position;
    QString RegNr;
    TCompetitorInfo Car;
    bool AutoSwitch = false;
    TColor WindowColor = clBtnFace;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCaptionForCar();
    void setWindowColor(TColor color);
    void askMaximum(TGauge* gauge, const QString& title, const QString& prompt, bool reportBadEntry);
    bool m_movingGroup = false;
};

// Fills the hub's telemetry-display row (create, SetCarNo, SetAutoSwitch).
void RegisterTelemDisplays();
