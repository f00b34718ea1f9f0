#pragma once
// The map's colour legend: a small stay-on-top window that explains the
// primary map's colours with sample cars (leader, on track, in the pit lane,
// lapped or out lap) carrying real car numbers, and bars for the track, the
// yellow and red flags and the pit lane. It copies the primary map's
// background, car font and colours once a second, so it always matches it.

#include "model/DisplayTick.h"
#include "util/Colors.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
namespace lv {
class ImageView;
}

enum class TLegendShape { Diamond, Circle, Square, Bar };

// One sample of the legend: its shape and colours, the number written on it
// and its row text.
struct TLegendRow {
    TLegendShape Shape = TLegendShape::Circle;
    // Diamond: the box before it grows; circle and square: centre ± radius; bar: its rectangle.
    QRect Box;
    TColor Fill = clBlack;
    TColor Outline = clBlack; // the number's colour on cars, the outline on bars
    QString Number;           // empty: no number on the sample
    QString Text;
    QPoint TextAt;            // top-left corner of the text
    TColor TextColor = clWhite;
};

// What the layout needs of the map, the session and the legend's window.
struct TLegendInput {
    QSize Client;
    int Unit = 0;                                   // Round(TextHeight("Xg") × 0.75) in the car font
    int TextHeight = 0;                             // of the car font
    std::function<int(const QString&)> TextWidth;   // in the car font
    QString RunType;
    bool HighlightLeaderInPQ = false;
    bool HidePitCars = false;
    bool TrackColorFlag = false;
    TColor BGColor = clBlack;
    TColor FontColor = clWhite;
    TColor LeaderColor = 0x00FF00;
    TColor DefaultCarColor = clBlack;
    TColor PitColor = clBlack;
    TColor SlowColor = 0x00FFFF;
    TColor TrackColor = 0xC0C0C0;
    TColor LabelColor = 0x00A5FF;
    int TrackWidth = 5;
    // Car numbers of the running order: entry 1, entry 2 and the last entry (empty: none).
    QString LeaderNumber;
    QString SecondNumber;
    QString LastNumber;
};

// The legend's samples in drawing order, placed in columns that wrap when
// the client height runs out.
std::vector<TLegendRow> LegendLayout(const TLegendInput& in);

// The colour of a number on a car of fill `fill`: black on bright fills
// ((61 R + 174 G + 21 B) / 256 above 149), else white.
TColor LegendNumberColor(TColor fill);

// The car numbers of entries 1, 2 and the last entry of the running order
// (Scoreboards[0]) that name a competitor.
void LegendOrderNumbers(QString& leader, QString& second, QString& last);

class TfrmLegend : public QWidget, public TDisplayWindow {
    Q_OBJECT

public:
    explicit TfrmLegend(QWidget* parent = nullptr);
    ~TfrmLegend() override;

    // ---- the display contract: the leader, second and last car and the flag
    // follow the session; the map's colours and options, which are no session
    // data, still reach it through its one-second timer.
    static constexpr uint32_t DrawsOn = dcOrders | dcFlags | dcSessionCleared;
    bool note(const TDisplayChanges& changes) override { return changes.has(DrawsOn); }
    void draw(const TDisplayView&) override { UpdateDisplay(); }
    bool shown() const override { return isVisible(); }

    // The timer's work: the whole legend drawn again from the primary map.
    void UpdateDisplay();
    // Removes or restores the frame; the client size stays.
    void imgLegendDblClick();

    lv::ImageView* imgLegend = nullptr;
    QTimer* Timer = nullptr;
    // The colour the window and its image take (the map's background after an update).
    TColor Color = clBtnFace;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();
};

extern TfrmLegend* frmLegend;

// Fills the start-up row "frmLegend" (the program does it once at start-up).
void RegisterMapLegend();
