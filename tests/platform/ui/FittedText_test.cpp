#include "platform/ui/FittedText.h"
#include "platform/ui/TestApp.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Times, gaps and speeds in the forms the grids show them: in a cell too narrow,
// the head stays and an ellipsis marks the cut; in a cell wide enough, nothing changes.
TEST(FittedText, CutTextsKeepTheirHeadAndShowTheCut)
{
    lvtest::ensureApp();
    const QFontMetrics fm(QApplication::font());
    for (const char* sample : {"1:05.1949", "1:35.9298", "100.4961", "-17.6282", "2:22.0825", "145.7810", "12L", "188.123"}) {
        SCOPED_TRACE(sample);
        const QString text = QString::fromLatin1(sample);
        const int full = fm.horizontalAdvance(text);
        EXPECT_EQ(lv::fittedText(fm, text, full), text);
        for (int width : {full - 1, full / 2, fm.horizontalAdvance(QStringLiteral("0…"))}) {
            const QString cut = lv::fittedText(fm, text, width);
            ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
            EXPECT_TRUE(text.startsWith(cut.chopped(1))) << cut.toStdString();
            if (cut.size() > 1)
                EXPECT_LE(fm.horizontalAdvance(cut), width);
        }
    }
}

// Drawn right-aligned into a cell too narrow, a value is drawn as its cut form from the left edge.
TEST(FittedText, NarrowRightAlignedCellDrawsTheCutFormFromTheLeft)
{
    lvtest::ensureApp();
    const QString text = QStringLiteral("1:05.1949");
    const QFontMetrics fm(QApplication::font());
    const QRect cell(10, 0, fm.horizontalAdvance(text) / 2, fm.height() + 4);
    const auto draw = [&](auto paint) {
        QImage img(120, cell.height(), QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(QApplication::font());
        p.setPen(Qt::black);
        paint(p);
        return img;
    };
    const QImage drawn = draw([&](QPainter& p) { lv::drawFittedText(&p, cell, Qt::AlignRight | Qt::AlignVCenter, text); });
    const QImage expected = draw([&](QPainter& p) {
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, lv::fittedText(fm, text, cell.width()));
    });
    EXPECT_TRUE(drawn == expected);
    // Nothing is drawn outside the cell.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < cell.left(); ++x)
            ASSERT_EQ(drawn.pixel(x, y), qRgb(255, 255, 255));
    }
}

} // namespace
