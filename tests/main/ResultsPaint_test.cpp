// Results cells copied from pictures painted once against the same cells
// painted in full: every pixel must agree, for random looks, sizes, places
// and image formats, and for a whole grid rendered both ways.

#include "MainFixture.h"

#include "main/ResultsGridView.h"

#include <QImage>
#include <QPainter>

#include <random>

namespace {

TCellStyle RandomStyle(std::mt19937& rng)
{
    static const QString texts[] = {QString(), QStringLiteral("7"), QStringLiteral("1:23.456"),
                                    QStringLiteral("Driver With A Long Name That Is Cut"), QStringLiteral("In Pit"),
                                    QStringLiteral("+12.3"), QStringLiteral("Ünïcødé ÆØÅ"), QStringLiteral("   ")};
    const auto color = [&rng] { return TColor(rng() & 0xFFFFFF); };
    TCellStyle s;
    s.Brush = rng() % 3 == 0 ? clWhite : color();
    s.FontColor = color();
    s.Bold = rng() % 2;
    s.Italic = rng() % 3 == 0;
    s.GrowPoints = int(rng() % 5) - 2;
    s.Align = TCellAlign(rng() % 3);
    s.Frame = rng() % 3 == 0;
    s.Pen = color();
    s.PenWidth = rng() % 4 == 0 ? 2 : 1;
    s.Text = texts[rng() % std::size(texts)];
    return s;
}

TEST(ResultsPaint, CopiedCellsEqualPaintedCells)
{
    EnsureApp();
    std::mt19937 rng(5);
    QFont font = QApplication::font();
    for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        TPaintedCells cells;
        for (int round = 0; round < 300; ++round) {
            if (round == 150)
                font.setPointSize(font.pointSize() + 2); // a new font starts the pictures again
            const TCellStyle st = RandomStyle(rng);
            const QRect r(int(rng() % 60), int(rng() % 20), 1 + int(rng() % 120), 1 + int(rng() % 30));
            const QPoint shift(int(rng() % 5), int(rng() % 5));
            QImage plain(200, 60, format);
            plain.fill(QColor(0x80, 0x90, 0xA0));
            QImage copied = plain;
            {
                QPainter p(&plain);
                p.translate(shift);
                PaintResultsCellLook(&p, r, font, st);
            }
            // The first time paints the picture, the second copies it.
            for (int pass = 0; pass < 2; ++pass) {
                QImage out = copied;
                QPainter p(&out);
                p.translate(shift);
                if (!cells.paint(&p, r, font, st)) {
                    EXPECT_TRUE(st.Frame && st.PenWidth != 1);
                    PaintResultsCellLook(&p, r, font, st);
                }
                p.end();
                ASSERT_TRUE(out == plain) << "round " << round << " pass " << pass << " text "
                                          << st.Text.toStdString();
            }
        }
        EXPECT_GT(cells.size(), 0);
    }
    // Half a pixel off the grid: painted, not copied.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.translate(0.5, 0);
    TPaintedCells cells;
    EXPECT_FALSE(cells.paint(&p, QRect(0, 0, 30, 18), QApplication::font(), TCellStyle()));
}

TEST(ResultsPaint, GridRendersTheSameWithCopiedCells)
{
    EnsureApp();
    std::mt19937 rng(9);
    TResultsGrid grid;
    grid.resize(900, 400);
    TResultsGridModel* model = grid.gridModel();
    model->setTitles({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("LTR"),
                      QStringLiteral("Status"), QStringLiteral("Laps"), QStringLiteral("P+")});
    static const QString marked[] = {QStringLiteral("*12"), QStringLiteral("-3"), QStringLiteral("**1:22.1"),
                                     QStringLiteral("2P"), QStringLiteral("In Pit"), QStringLiteral("K44"),
                                     QStringLiteral("Y9"), QStringLiteral("plain text")};
    for (int row = 1; row <= 25; ++row)
        for (int col = 0; col < model->colCount(); ++col)
            model->setCellText(col, row, marked[rng() % std::size(marked)]);
    grid.ShadeRows = true;
    auto* delegate = qobject_cast<TResultsCellDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const auto render = [&grid] {
        QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        grid.render(&p);
        return image;
    };
    delegate->CopyPaintedCells = false;
    const QImage plain = render();
    delegate->CopyPaintedCells = true;
    EXPECT_TRUE(render() == plain);
    EXPECT_TRUE(render() == plain); // from the pictures
    // A changed cell shows its new text.
    model->setCellText(2, 3, QStringLiteral("Changed"));
    delegate->CopyPaintedCells = false;
    const QImage changed = render();
    EXPECT_FALSE(changed == plain);
    delegate->CopyPaintedCells = true;
    EXPECT_TRUE(render() == changed);
}

} // namespace
