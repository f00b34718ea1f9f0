#pragma once
// One cell of a results row as the writers leave it: the text with its
// markers, and a picture where the column draws one (the make or engine logo,
// the hybrid energy bar). Views draw it; exports and scoreboards read the text.

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

enum class TCellPicture : uint8_t {
    None,
    Logo,      // PicturePath names a PNG file inside the logo folder
    HybridBar, // Hybrid holds the values; LayoutHybridBar gives the drawing
};

// What the "HybridG" column draws.
struct THybridBar {
    double PctRemain = 0;
    bool RegenActive = false;
    bool DeployActive = false;
    uint32_t RegenColor32 = 0xFFF5F5F5;
    uint32_t DeployColor32 = 0xFF0000FF;

    bool operator==(const THybridBar&) const = default;
};

struct TGridCell {
    // With a logo, Text is the make's text: what the view shows when the
    // picture cannot be loaded, and what exports write.
    QString Text;
    TCellPicture Picture = TCellPicture::None;
    QString PicturePath;
    THybridBar Hybrid;
    // Set by the writer when anything above differs from before the write.
    bool Changed = false;

    // Copies text into Text, reusing its storage; only when it differs.
    void setText(QStringView text);
    // An empty text and no picture.
    void setEmpty() { setText(QStringView()); setNoPicture(); }
    void setNoPicture();
    void setLogo(const QString& path);
    void setHybridBar(const THybridBar& bar);
};

// The drawing of the hybrid bar in a cell of width × height pixels.
struct THybridSegment {
    int32_t Left = 0;
    int32_t Right = 0; // inclusive
    bool Filled = false;
    uint32_t Color32 = 0;
};
struct THybridBarLayout {
    uint32_t Background32 = 0xFFFFFFFF;
    // The bar's frame (1, 1)–(FrameRight, FrameBottom), silver.
    int32_t FrameRight = 0;
    int32_t FrameBottom = 0;
    // The tip: from FrameRight to FrameRight + 3, between a quarter and three
    // quarters of the bar's height, silver.
    int32_t TipTop = 0;
    int32_t TipBottom = 0;
    uint32_t Frame32 = 0xFFC0C0C0;
    std::array<THybridSegment, 10> Segments {};
    int32_t SegmentTop = 1;
    int32_t SegmentBottom = 0;
};

// blackGrid: the grid's own colour is black, so the bar sits on black.
THybridBarLayout LayoutHybridBar(const THybridBar& bar, int32_t width, int32_t height,
                                 bool blackGrid);
