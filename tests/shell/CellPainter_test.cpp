// The one cell painter: what a style puts into a cell's rectangle, and the
// flag letters' colours the windows share.

#include "platform/ui/TestApp.h"
#include "shell/CellPainter.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

QColor qcolor(TColor c)
{
    return QColor::fromRgb(Color32(c));
}

// A 60x20 cell at (10, 10) of a white image, painted with the style.
QImage Painted(const TCellStyle& st, QRect cell = QRect(10, 10, 60, 20), bool selected = false)
{
    lvtest::ensureApp();
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QStyleOptionViewItem option;
    option.rect = cell;
    option.palette.setColor(QPalette::Highlight, Qt::blue);
    if (selected)
        option.state |= QStyle::State_Selected;
    PaintCellStyle(&p, option, st);
    return image;
}

// The columns of the area that hold a colour other than the background.
std::vector<int> InkColumns(const QImage& image, QRect area, QColor background)
{
    std::vector<int> out;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (image.pixelColor(x, y) != background) {
                out.push_back(x);
                break;
            }
        }
    }
    return out;
}

// The cell of Painted, inside its edges.
const QRect kInside(10, 11, 60, 18);

TEST(CellPainter, FillTextAlignmentAndFrames)
{
    TCellStyle st;
    st.Brush = clYellow;
    st.FontColor = clBlack;
    st.Text = QStringLiteral("88");
    // The fill covers the cell and nothing beyond it.
    QImage image = Painted(st);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(69, 29), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(70, 20), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(9, 20), QColor(Qt::white));
    // Right: the text ends 5 pixels inside the cell; centred: about the middle.
    std::vector<int> ink = InkColumns(image, kInside, Qt::yellow);
    ASSERT_FALSE(ink.empty());
    EXPECT_LE(ink.back(), 69 - 4);
    EXPECT_GT(ink.front(), 40);
    st.Align = TCellAlign::Center;
    ink = InkColumns(Painted(st), kInside, Qt::yellow);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR((ink.front() + ink.back()) / 2.0, 39.5, 3);
    st.Align = TCellAlign::Left;
    ink = InkColumns(Painted(st), kInside, Qt::yellow);
    ASSERT_FALSE(ink.empty());
    EXPECT_LT(ink.front(), 25);

    // A text too long for the cell starts at its left edge and ends in an ellipsis, inside the cell.
    st.Align = TCellAlign::Right;
    st.Text = QStringLiteral("a very long driver name that cannot fit");
    ink = InkColumns(Painted(st), kInside, Qt::yellow);
    ASSERT_FALSE(ink.empty());
    EXPECT_LE(ink.front(), 14);
    EXPECT_LE(ink.back(), 69);

    // The outline in its pen, and the dotted focus frame in the highlight colour.
    st.Text.clear();
    st.Frame = true;
    st.Pen = clBlue;
    st.PenWidth = 2;
    image = Painted(st);
    EXPECT_EQ(image.pixelColor(11, 20), qcolor(clBlue));
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::yellow));
    st.Frame = false;
    st.FocusFrame = true;
    image = Painted(st);
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::yellow));
    int dots = 0;
    for (int x = 10; x < 70; ++x)
        dots += image.pixelColor(x, 10) == QColor(Qt::blue) ? 1 : 0;
    EXPECT_GT(dots, 10);
    EXPECT_LT(dots, 60);
}

TEST(CellPainter, NoTextInACellOutsideTheView)
{
    TCellStyle st;
    st.Brush = clWhite;
    st.Text = QStringLiteral("12345");
    const QImage image = Painted(st, QRect(-20, 10, 60, 20));
    EXPECT_TRUE(InkColumns(image, image.rect(), Qt::white).empty());
}

TEST(CellPainter, ADelegateLeavesAnUndrawnCellToTheGridOrBlank)
{
    lvtest::ensureApp();
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QStringLiteral("WWWW"));
    bool drawn = false;
    const auto styleOf = [&drawn](const QStyleOptionViewItem&, const QModelIndex&) {
        TCellStyle st;
        st.Drawn = drawn;
        st.Brush = clRed;
        return st;
    };
    const auto paint = [&model](const TCellStyleDelegate& d) {
        QImage image(80, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.palette.setColor(QPalette::Text, Qt::black);
        d.paint(&p, option, model.index(0, 0));
        return image;
    };
    TCellStyleDelegate over(nullptr, styleOf, true);
    TCellStyleDelegate alone(nullptr, styleOf, false);
    // Not drawn: the grid's text stands when it draws first; else nothing.
    EXPECT_FALSE(InkColumns(paint(over), QRect(0, 0, 80, 20), Qt::white).empty());
    EXPECT_TRUE(InkColumns(paint(alone), QRect(0, 0, 80, 20), Qt::white).empty());
    // Drawn: the style covers the grid's drawing.
    drawn = true;
    EXPECT_TRUE(InkColumns(paint(over), QRect(0, 0, 80, 20), Qt::red).empty());
}

TEST(CellPainter, FlagLetterColoursWithTheWindowsOwnP)
{
    const struct {
        char letter;
        TColor brush;
        TColor font;
    } cases[] = {
        {'G', clLime, clBlack}, {'K', clBlack, clWhite}, {'P', clSilver, 0x00008B},
        {'R', clRed, clWhite},  {'Y', clYellow, clBlack}, {'X', clSilver, clBlack},
        {'g', clSilver, clBlack},
    };
    for (const auto& c : cases) {
        TColor brush = clSilver;
        TColor font = clBlack;
        FlagLetterColors(QChar::fromLatin1(c.letter), 0x00008B, brush, font);
        EXPECT_EQ(brush, c.brush) << c.letter;
        EXPECT_EQ(font, c.font) << c.letter;
    }
    TColor brush = clWhite;
    TColor font = clBlack;
    FlagLetterColors(QLatin1Char('P'), clRed, brush, font);
    EXPECT_EQ(font, clRed);
}

} // namespace
