/*
 * Holds the setters that fill a results cell and the arithmetic that turns hybrid bar values into
 * pixel positions. Each setter compares first and returns early when nothing would differ;
 * otherwise it raises Changed before storing. No setter here lowers Changed, so the flag adds up
 * over several writes until code outside them resets it.
 */
#include "grid/GridCell.h"

#include "util/NumberText.h"

#include <cstring>

void TGridCell::setText(QStringView text)
{
    if (Text.size() == text.size() && QStringView(Text) == text)
        return;
    Changed = true;
    // resize keeps the string's storage, so a cell rewritten every refresh
    // allocates only when its text outgrows what it held before.
    Text.resize(text.size());
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.isEmpty())
        std::memcpy(Text.data(), text.data(), size_t(text.size()) * sizeof(char16_t));
}

void TGridCell::setNoPicture()
{
    if (Picture == TCellPicture::None)
        return;
    Changed = true;
    Picture = TCellPicture::None;
    PicturePath.clear();
}

void TGridCell::setLogo(const QString& path)
{
    if (Picture == TCellPicture::Logo && PicturePath == path)
        return;
    Changed = true;
    Picture = TCellPicture::Logo;
    PicturePath = path;
}

void TGridCell::setHybridBar(const THybridBar& bar)
{
    // Hybrid keeps its old values after a switch to another picture, so Picture has to be compared
    // too.
    if (Picture == TCellPicture::HybridBar && Hybrid == bar)
        return;
    Changed = true;
    Picture = TCellPicture::HybridBar;
    PicturePath.clear();
    Hybrid = bar;
}

THybridBarLayout LayoutHybridBar(const THybridBar& bar, int32_t width, int32_t height,
                                 bool blackGrid)
{
    THybridBarLayout layout;
    layout.Background32 = blackGrid ? 0xFF000000u : 0xFFFFFFFFu;
    static constexpr uint32_t kLevels[5] = {0xFFFF0000u, 0xFFFFFF00u, 0xFFFFA500u, 0xFF00FF00u,
                                            0xFF00FFFFu};
    // Whole pixels per segment: width 104 gives 99 / 10 = 9, so FrameRight is 90.
    const int32_t w = (width - 5) / 10;
    const int32_t pct = int32_t(RoundHalfEven(bar.PctRemain));
    layout.FrameRight = 10 * w;
    layout.FrameBottom = height - 2;
    layout.SegmentTop = 1;
    layout.SegmentBottom = height - 2;
    const int32_t barHeight = layout.FrameBottom - 1;
    layout.TipTop = 1 + barHeight / 4;
    layout.TipBottom = 1 + barHeight * 3 / 4;
    for (int32_t k = 0; k < 10; ++k) {
        THybridSegment& s = layout.Segments[size_t(k)];
        s.Color32 = bar.RegenActive    ? bar.RegenColor32
                    : bar.DeployActive ? bar.DeployColor32
                                       : kLevels[k / 2];
        s.Left = 1 + k * w + 1;
        s.Right = 1 + (k + 1) * w - 1;
        // At 50 percent segments 0 to 4 are filled, because 50 > 40 but not 50 > 50.
        s.Filled = pct > 10 * k;
    }
    return layout;
}
