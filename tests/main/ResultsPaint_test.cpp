// Results cells copied from pictures painted once against the same cells
// painted in full: every pixel must agree, for random looks, sizes, places
// and image formats, and for a whole grid rendered both ways.

#include "MainFixture.h"

#include "main/ResultsGridView.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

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
        // The second cache is small: it keeps letting its oldest pictures go.
        const int capacity = format == QImage::Format_RGB32 ? 7 : 4096;
        TPaintedCells cells(capacity);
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
                ASSERT_LE(cells.size(), capacity);
            }
        }
        EXPECT_GT(cells.size(), 0);
    }
    // A one-pixel frame is the frame a one-pixel pen draws on an unclipped cell.
    for (int w = 1; w < 12; ++w)
        for (int h = 1; h < 6; ++h) {
            TCellStyle st;
            st.Frame = true;
            st.Pen = clRed;
            QImage stroked(16, 10, QImage::Format_ARGB32_Premultiplied);
            stroked.fill(Qt::white);
            QImage filled = stroked;
            const QRect r(2, 2, w, h);
            QPainter sp(&stroked);
            sp.fillRect(r, QColor::fromRgb(Color32(st.Brush)));
            sp.setPen(QPen(Qt::red, 1));
            sp.drawRect(r.adjusted(0, 0, -1, -1));
            sp.end();
            QPainter fp(&filled);
            PaintResultsCellLook(&fp, r, QApplication::font(), st);
            fp.end();
            EXPECT_TRUE(filled == stroked) << w << "x" << h;
        }
    // Half a pixel off the grid: painted, not copied.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.translate(0.5, 0);
    TPaintedCells cells;
    EXPECT_FALSE(cells.paint(&p, QRect(0, 0, 30, 18), QApplication::font(), TCellStyle()));
}

// The grid painted directly with copied cells and scroll bars against QTableView
// painting every cell through the delegate in full, scrolled, with hidden and
// narrow columns, with and without grid lines, in whole and in parts.
TEST(ResultsPaint, GridRendersTheSameWithCopiedCells)
{
    EnsureApp();
    std::mt19937 rng(9);
    TResultsGrid grid;
    grid.resize(700, 300);
    TResultsGridModel* model = grid.gridModel();
    model->setTitles({QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("LTR"),
                      QStringLiteral("Status"), QStringLiteral("Laps"), QStringLiteral("P+"), QStringLiteral("Gap")});
    static const QString marked[] = {QStringLiteral("*12"), QStringLiteral("-3"), QStringLiteral("**1:22.1"),
                                     QStringLiteral("2P"), QStringLiteral("In Pit"), QStringLiteral("K44"),
                                     QStringLiteral("Y9"), QStringLiteral("plain text"), QString()};
    auto* delegate = qobject_cast<TResultsCellDelegate*>(grid.itemDelegate());
    ASSERT_NE(delegate, nullptr);
    lv::ScrollBarPicture* bars[] = {lv::ScrollBarPicture::keep(grid.horizontalScrollBar()),
                                    lv::ScrollBarPicture::keep(grid.verticalScrollBar())};
    auto* header = qobject_cast<TResultsHeader*>(grid.horizontalHeader());
    ASSERT_NE(header, nullptr);
    const auto fast = [&](bool on) {
        delegate->CopyPaintedCells = on;
        header->CopyPaintedTitles = on;
        grid.DirectPaint = on;
        for (lv::ScrollBarPicture* bar : bars)
            bar->Enabled = on;
    };
    const auto render = [&grid](const QRegion& region) {
        QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        grid.render(&p, QPoint(), region);
        return image;
    };
    for (int round = 0; round < 200; ++round) {
        const int rows = 5 + int(rng() % 40);
        for (int row = 1; row <= rows; ++row)
            for (int col = 0; col < model->colCount(); ++col)
                model->setCellText(col, row, marked[rng() % std::size(marked)]);
        model->setGridRowCount(rows + 1);
        for (int col = 0; col < model->colCount(); ++col)
            grid.setColWidth(col, rng() % 6 == 0 ? 0 : 1 + int(rng() % 140));
        grid.verticalHeader()->setDefaultSectionSize(8 + int(rng() % 16));
        grid.setShowGrid(rng() % 4 != 0);
        grid.ShadeRows = rng() % 2;
        grid.CarColorRows = rng() % 3 == 0;
        QCoreApplication::processEvents();
        grid.verticalScrollBar()->setValue(int(rng() % 30));
        grid.horizontalScrollBar()->setValue(int(rng() % 200));
        QRegion region;
        if (rng() % 2)
            for (int k = 0; k < 3; ++k)
                region += QRect(int(rng() % 600), int(rng() % 250), 1 + int(rng() % 200), 1 + int(rng() % 80));
        fast(false);
        render(region); // settles the scroll bars shown or hidden by the new sizes
        QCoreApplication::processEvents();
        const QImage plain = render(region);
        fast(true);
        ASSERT_TRUE(render(region) == plain) << "round " << round;
        ASSERT_TRUE(render(region) == plain) << "round " << round << " from the pictures";
    }
    // A changed cell shows its new text.
    grid.setColWidth(2, 80);
    grid.setColWidth(3, 80);
    grid.verticalScrollBar()->setValue(0);
    grid.horizontalScrollBar()->setValue(0);
    const QImage before = render({});
    model->setCellText(2, 1, QStringLiteral("Changed"));
    model->setCellText(3, 1, QStringLiteral("Changed"));
    const QImage changed = render({});
    EXPECT_FALSE(changed == before);
    fast(false);
    EXPECT_TRUE(render({}) == changed);
}

} // namespace
