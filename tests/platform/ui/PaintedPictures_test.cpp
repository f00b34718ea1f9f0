// Scroll bars and item cells copied from pictures painted once against the
// same painted in full: every pixel must agree, for random ranges, positions,
// sizes, palettes, styles, places and image formats.

#include "platform/ui/PaintedPictures.h"
#include "platform/ui/TestApp.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// A dark palette derived from its button and window colours.
QPalette DarkPalette()
{
    return QPalette(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
}

// The widget rendered onto a coloured background at `at`.
QImage Render(QWidget& widget, QImage::Format format, QPoint at, QWidget::RenderFlags flags = QWidget::DrawChildren)
{
    // Eight spare pixels each way hold the whole widget at the offsets used here, which run from 0
    // to 7.
    QImage image(widget.width() + 8, widget.height() + 8, format);
    // The default flags leave out the window background, so this colour shows wherever the widget
    // paints nothing or paints translucently; a copy that lost its transparency would differ here.
    image.fill(QColor(0x35, 0x80, 0xC0));
    QPainter p(&image);
    widget.render(&p, at, QRegion(), flags);
    return image;
}

// Every style there is; kept until the widgets using them are gone.
std::vector<std::unique_ptr<QStyle>> Styles()
{
    std::vector<std::unique_ptr<QStyle>> styles;
    for (const QString& key : QStyleFactory::keys())
        if (QStyle* style = QStyleFactory::create(key))
            styles.emplace_back(style);
    return styles;
}

TEST(PaintedPictures, ScrollBarCopiedEqualsPainted)
{
    lvtest::ensureApp();
    // A fixed seed draws the same numbers on each run, so the round in a failure message leads
    // back to the same settings.
    std::mt19937 rng(11);
    // Declared before the parent widget so that it is destroyed after it: setStyle takes no
    // ownership, and the bar uses one of these styles to the end.
    const std::vector<std::unique_ptr<QStyle>> styles = Styles();
    ASSERT_FALSE(styles.empty());
    QWidget parent;
    auto* bar = new QScrollBar(&parent);
    lv::ScrollBarPicture* picture = lv::ScrollBarPicture::keep(bar);
    EXPECT_EQ(lv::ScrollBarPicture::keep(bar), picture);
    for (int round = 0; round < 80; ++round) {
        const bool horizontal = rng() % 2;
        bar->setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
        const int length = 20 + int(rng() % 600);
        const int thick = 8 + int(rng() % 12);
        bar->resize(horizontal ? QSize(length, thick) : QSize(thick, length));
        bar->setStyle(styles[rng() % styles.size()].get());
        bar->setPalette(rng() % 2 ? DarkPalette() : QPalette());
        bar->setEnabled(rng() % 5 != 0);
        bar->setRange(0, int(rng() % 500));
        bar->setPageStep(1 + int(rng() % 100));
        // Draws up to 500, beyond the largest maximum of 499. setValue clamps, so with a maximum
        // of 120 a draw of 400 puts the bar at its end, and small ranges often test that position.
        bar->setValue(int(rng() % 501));
        bar->setInvertedAppearance(rng() % 4 == 0);
        const QImage::Format format = rng() % 2 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        const QPoint at(int(rng() % 8), int(rng() % 8));
        // With the picture switched off the bar paints itself, which gives the reference for both
        // renders below.
        picture->Enabled = false;
        const QImage plain = Render(*bar, format, at);
        picture->Enabled = true;
        const int painted = picture->Painted;
        // The first time paints the picture, the second copies it.
        ASSERT_TRUE(Render(*bar, format, at) == plain) << "round " << round;
        ASSERT_TRUE(Render(*bar, format, at) == plain) << "round " << round << " copied";
        // Two renders may add one painting at most, so at least one of them was a copy. No
        // painting at all is fine too, when the kept picture already fits.
        EXPECT_LE(picture->Painted, painted + 1);
    }
    // A moved bar shows its new place.
    bar->setStyle(styles.front().get());
    bar->setOrientation(Qt::Horizontal);
    bar->resize(300, 16);
    bar->setRange(0, 100);
    bar->setValue(0);
    const QImage atStart = Render(*bar, QImage::Format_ARGB32_Premultiplied, {});
    bar->setValue(100);
    const QImage atEnd = Render(*bar, QImage::Format_ARGB32_Premultiplied, {});
    EXPECT_FALSE(atEnd == atStart);
    picture->Enabled = false;
    EXPECT_TRUE(Render(*bar, QImage::Format_ARGB32_Premultiplied, {}) == atEnd);
    // Painted in full where a copy might differ: half a pixel off the grid.
    picture->Enabled = true;
    const int painted = picture->Painted;
    QImage image(320, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // A copy shifted by half a pixel would have to be resampled, so the bar must paint directly.
    // The picture's counter then stays as it was; the pixels themselves are not compared.
    p.translate(0.5, 0);
    bar->render(&p, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(picture->Painted, painted);
}

TEST(PaintedPictures, ItemCellsCopiedEqualPainted)
{
    lvtest::ensureApp();
    std::mt19937 rng(3);
    static const QString texts[] = {QString(), QStringLiteral("12:34:56"), QStringLiteral("N/A"), QStringLiteral("*3"),
                                    QStringLiteral("A text much wider than its cell is"), QStringLiteral("Ünï ÆØÅ")};
    const std::vector<std::unique_ptr<QStyle>> styles = Styles();
    QStandardItemModel model(3, 6);
    QTableView view;
    view.setModel(&model);
    auto* delegate = new lv::PictureItemDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(520, 110);
    // Gives each cell a new item; setItem deletes the one it replaces. Colours, alignment and font
    // are set in some cells only, so the others fall back on what the view and its style provide.
    const auto randomize = [&] {
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c) {
                auto* item = new QStandardItem(texts[rng() % std::size(texts)]);
                if (rng() % 3)
                    item->setBackground(QColor::fromRgb(rng() & 0xFFFFFF));
                if (rng() % 3)
                    item->setForeground(QColor::fromRgb(rng() & 0xFFFFFF));
                if (rng() % 2)
                    item->setTextAlignment(rng() % 2 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
                if (rng() % 4 == 0) {
                    // The cells are filled before the round sets the view's font, so this starts
                    // from the font the previous round left, and a bold cell can differ from its
                    // neighbours in size as well as weight.
                    QFont f = view.font();
                    f.setBold(true);
                    item->setFont(f);
                }
                model.setItem(r, c, item);
            }
    };
    for (int round = 0; round < 30; ++round) {
        randomize();
        view.setStyle(styles[rng() % styles.size()].get());
        view.setPalette(rng() % 2 ? DarkPalette() : QPalette());
        view.setShowGrid(rng() % 2);
        QFont font = view.font();
        font.setPointSize(6 + int(rng() % 6));
        view.setFont(font);
        for (int c = 0; c < model.columnCount(); ++c)
            view.setColumnWidth(c, 20 + int(rng() % 80));
        const QImage::Format format = rng() % 2 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        const QPoint at(int(rng() % 8), int(rng() % 8));
        delegate->Enabled = false;
        const QImage plain = Render(view, format, at);
        delegate->Enabled = true;
        ASSERT_TRUE(Render(view, format, at) == plain) << "round " << round;
        ASSERT_TRUE(Render(view, format, at) == plain) << "round " << round << " copied";
        // Equal pixels alone would also pass if the delegate never kept a picture, so this shows
        // that pictures are in use.
        EXPECT_GT(delegate->pictures(), 0);
    }
    // A changed cell shows its new text.
    const QImage before = Render(view, QImage::Format_ARGB32_Premultiplied, {});
    // Changes the item in place, with its colours and font as before, so the text alone must keep
    // the old picture from being shown.
    model.item(1, 1)->setText(QStringLiteral("Changed"));
    const QImage after = Render(view, QImage::Format_ARGB32_Premultiplied, {});
    EXPECT_FALSE(after == before);
    delegate->Enabled = false;
    EXPECT_TRUE(Render(view, QImage::Format_ARGB32_Premultiplied, {}) == after);
}

} // namespace
