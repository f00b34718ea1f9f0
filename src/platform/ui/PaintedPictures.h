#pragma once
// Pictures painted once and copied after. A grid repainted every half second
// mostly shows what it showed before: its scroll bars, its title row and most
// of its cells look the same, and copying a picture costs far less than the
// style's gradients and text shaping. A copy is only made where it gives
// exactly the pixels painting gives.

#include <QImage>
#include <QObject>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>

#include <functional>

class QPainter;
class QScrollBar;

namespace lv {

// What a picture copied in place of painting must have been painted for: the
// target image's format and dots per inch and the painter's hints. Invalid
// where a copy might differ: not onto an image, off the pixel grid, scaled,
// translucent or other than plain source-over drawing.
struct PictureTarget {
    QImage::Format Format = QImage::Format_Invalid;
    int Hints = -1;
    int DpiX = 0;
    int DpiY = 0;
    bool valid() const { return Format != QImage::Format_Invalid; }
    bool operator==(const PictureTarget&) const = default;
};
PictureTarget PictureTargetOf(QPainter* painter);

// A transparent picture of `size` for `target` (in its format where that has
// an alpha channel).
QImage NewPicture(const PictureTarget& target, QSize size);

// Every pixel untouched (transparent) or opaque: copied onto any background
// such a picture gives what painting there gives.
bool OpaqueOrEmpty(const QImage& picture);

// Keeps a scroll bar's last picture and copies it while nothing that shapes it
// (range, position, steps, size, state, palette, style) changed; painted as
// usual while the mouse is over it or a button is down. Owned by the bar.
class ScrollBarPicture : public QObject {
    Q_OBJECT
public:
    static ScrollBarPicture* keep(QScrollBar* bar);
    // Off: the bar is painted in full each time.
    bool Enabled = true;
    // Pictures painted so far (for tests).
    int Painted = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScrollBarPicture(QScrollBar* bar);
    bool paintFromPicture(QScrollBar* bar);

    QStyleOptionSlider m_option;
    const QStyle* m_style = nullptr;
    PictureTarget m_target;
    QImage m_picture;
    bool m_copyable = false;
};

// The cells of a view painted as QStyledItemDelegate paints them, each look
// (text, colours, font, alignment, size, state) painted once and copied after.
// Only for models whose cells are plain texts: a cell with a picture, a check
// box or a non-text value is painted in full.
class PictureItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit PictureItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Off: every cell painted in full each time.
    bool Enabled = true;
    int pictures() const { return int(m_pictures.size()); }

    struct Key {
        QString Text;
        QVariant Background;
        QVariant Foreground;
        QVariant Font;
        QVariant Alignment;
        QSize Size;
        int State = 0;
        int Features = 0;
        int Position = 0;
        int DefaultAlignment = 0;
        int Elide = 0;
        int Direction = 0;
        QSize DecorationSize;
        bool operator==(const Key& o) const;
    };

private:
    struct Picture {
        Key Look;
        QImage Image;
        bool Copyable = false;
    };
    // Few looks at a time: a short list searched in order.
    mutable std::vector<Picture> m_pictures;
    // What every picture was made for.
    mutable PictureTarget m_target;
    mutable qint64 m_palette = 0;
    mutable QFont m_font;
    mutable const QStyle* m_style = nullptr;
};

} // namespace lv
