/*
 * Paints into an off-screen image and copies that image while the look stays the same. One check
 * on the painter decides whether a copy can stand for painting there at all, and a second on the
 * finished pixels decides whether they may be copied. A scroll bar gets this through an event
 * filter that holds one picture, cells through a delegate that holds a list searched by look.
 * Where a check fails, both fall back to the usual painting. Whatever shapes the pixels must take
 * part in the comparisons, or an old picture would be shown.
 */
#include "platform/ui/PaintedPictures.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace lv {

namespace {

// The scroll bar's own option, as its paint event builds it.
struct ScrollBarAccess : QScrollBar {
    using QScrollBar::initStyleOption;
};

// initStyleOption is protected in QScrollBar. The using-declaration makes it nameable, and the
// pointer to member taken through it still has QScrollBar's type, so it can be called on a plain
// bar without a cast.
void InitScrollBarOption(const QScrollBar* bar, QStyleOptionSlider* option)
{
    (bar->*(&ScrollBarAccess::initStyleOption))(option);
    option->subControls = QStyle::SC_All;
    option->activeSubControls = QStyle::SC_None;
}

// Palettes are compared by cache key, which is cheap and errs on one side: equal palettes built
// separately count as different, which costs a repaint but gives no wrong picture.
bool SameSlider(const QStyleOptionSlider& a, const QStyleOptionSlider& b)
{
    return a.rect == b.rect && a.state == b.state && a.direction == b.direction
        && a.palette.cacheKey() == b.palette.cacheKey() && a.styleObject == b.styleObject
        && a.orientation == b.orientation && a.minimum == b.minimum && a.maximum == b.maximum
        && a.sliderPosition == b.sliderPosition && a.sliderValue == b.sliderValue && a.singleStep == b.singleStep
        && a.pageStep == b.pageStep && a.upsideDown == b.upsideDown && a.tickPosition == b.tickPosition
        && a.tickInterval == b.tickInterval && a.notchTarget == b.notchTarget && a.dialWrapping == b.dialWrapping
        && a.subControls == b.subControls && a.activeSubControls == b.activeSubControls;
}

// Limit on the looks held at once, which also bounds the linear search in paint().
constexpr size_t kMaxItemPictures = 256;

} // namespace

PictureTarget PictureTargetOf(QPainter* p)
{
    // During a widget's paint event the painter's device is the widget, while the engine's is the
    // surface the pixels land on. The format comes from that surface, the dots per inch from the
    // widget.
    QPaintEngine* engine = p->paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || !p->device())
        return {};
    const QImage& image = *static_cast<QImage*>(device);
    const QTransform& t = p->deviceTransform();
    // Whole-pixel shifts are the one transform let through: an offset of 12.0 passes, 12.5 does
    // not, since a copy there would be resampled.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())
        || image.devicePixelRatio() != 1.0 || p->opacity() != 1.0
        || p->compositionMode() != QPainter::CompositionMode_SourceOver)
        return {};
    PictureTarget target;
    target.Format = image.format();
    target.Hints = int(p->renderHints());
    target.DpiX = p->device()->logicalDpiX();
    target.DpiY = p->device()->logicalDpiY();
    return target;
}

// The result may have another format than the target: an RGB32 target has no alpha, so its picture
// is made in ARGB32 premultiplied.
QImage NewPicture(const PictureTarget& target, QSize size)
{
    // Untouched pixels must stay see-through, whatever the target holds.
    QImage image(size, QImage::toPixelFormat(target.Format).alphaUsage() == QPixelFormat::UsesAlpha
                           ? target.Format
                           : QImage::Format_ARGB32_Premultiplied);
    // There are 0.0254 metres to the inch: 96 dpi gives 3779.5, rounded to 3780 dots per metre.
    // Without it, fonts sized in points could come out at another size than on the target.
    image.setDotsPerMeterX(qRound(target.DpiX / 0.0254));
    image.setDotsPerMeterY(qRound(target.DpiY / 0.0254));
    image.fill(Qt::transparent);
    return image;
}

bool OpaqueOrEmpty(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return true;
    // In the premultiplied format an untouched pixel is plain 0, so one comparison finds it, and a
    // pixel can be read as a 32-bit QRgb.
    const QImage argb = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = line[x];
            // A half-covered edge pixel, say with alpha 128, rules the whole picture out: blended
            // onto nothing first and onto the ground later, it could round differently from direct
            // painting.
            if (px != 0 && qAlpha(px) != 255)
                return false;
        }
    }
    return true;
}

// ---- scroll bars ------------------------------------------------------------

ScrollBarPicture::ScrollBarPicture(QScrollBar* bar) : QObject(bar)
{
    bar->installEventFilter(this);
}

// The filter is a direct child of its bar and is found again that way, so repeated calls return
// the same object and install no second filter.
ScrollBarPicture* ScrollBarPicture::keep(QScrollBar* bar)
{
    if (auto* kept = bar->findChild<ScrollBarPicture*>(QString(), Qt::FindDirectChildrenOnly))
        return kept;
    return new ScrollBarPicture(bar);
}

bool ScrollBarPicture::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the paint event, so the bar's own painting is skipped; false lets it
    // run.
    if (event->type() != QEvent::Paint || watched != parent())
        return false;
    if (!Enabled) {
        m_picture = QImage();
        return false;
    }
    return paintFromPicture(static_cast<QScrollBar*>(watched));
}

bool ScrollBarPicture::paintFromPicture(QScrollBar* bar)
{
    // Hovered and pressed parts are drawn from what only the bar itself knows.
    if (bar->isSliderDown() || bar->underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton) {
        // Dropped, so that the next undisturbed paint starts from a fresh picture.
        m_picture = QImage();
        return false;
    }
    QStyleOptionSlider option;
    InitScrollBarOption(bar, &option);
    if (option.state & QStyle::State_MouseOver)
        return false;
    // A local painter: it ends on each return, before the bar's own paint event opens another on
    // the same widget.
    QPainter p(bar);
    const PictureTarget target = PictureTargetOf(&p);
    if (!target.valid())
        return false;
    const QStyle* style = bar->style();
    // The bar's size needs no test of its own, since the option's rect carries it.
    if (m_picture.isNull() || !(target == m_target) || style != m_style || !SameSlider(option, m_option)) {
        m_target = target;
        m_style = style;
        m_option = option;
        m_picture = NewPicture(target, bar->size());
        QPainter ip(&m_picture);
        // A painter on an image starts with default pen, font and layout direction, while the
        // bar's starts from the widget. A style that relies on them would draw differently without
        // these copies.
        ip.setRenderHints(p.renderHints());
        ip.setPen(p.pen());
        ip.setBrush(p.brush());
        ip.setFont(p.font());
        ip.setBackground(p.background());
        ip.setLayoutDirection(p.layoutDirection());
        bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &ip, bar);
        ip.end();
        // The verdict is kept with the picture. A picture that may not be copied also stays, so an
        // unchanged bar is not painted and scanned again each time just to be refused.
        m_copyable = OpaqueOrEmpty(m_picture);
        ++Painted;
    }
    if (!m_copyable)
        return false;
    p.drawImage(0, 0, m_picture);
    return true;
}

// ---- item cells -------------------------------------------------------------

bool PictureItemDelegate::Key::operator==(const Key& o) const
{
    // Sizes and flags come before the text and the variants, so that most differing looks are told
    // apart cheaply.
    return Size == o.Size && State == o.State && Features == o.Features && Position == o.Position
        && DefaultAlignment == o.DefaultAlignment && Elide == o.Elide && Direction == o.Direction
        && DecorationSize == o.DecorationSize && Text == o.Text && Background == o.Background
        && Foreground == o.Foreground && Font == o.Font && Alignment == o.Alignment;
}

PictureItemDelegate::PictureItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void PictureItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!Enabled || !index.isValid() || option.rect.isEmpty()) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    const QVariant display = index.data(Qt::DisplayRole);
    const PictureTarget target = PictureTargetOf(p);
    // A missing text passes and counts as empty; a number or date does not, as its text is made by
    // the delegate's own formatting.
    if ((display.isValid() && display.typeId() != QMetaType::QString) || !target.valid()
        || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid()) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // These hold for the whole list and are not part of a key, so a change in one of them empties
    // it. So does a full list: with 256 pictures held, the next plain cell clears them and the
    // list grows again from there.
    if (!(target == m_target) || option.palette.cacheKey() != m_palette || option.font != m_font
        || style != m_style || m_pictures.size() >= kMaxItemPictures) {
        m_pictures.clear();
        m_target = target;
        m_palette = option.palette.cacheKey();
        m_font = option.font;
        m_style = style;
    }
    // The key takes the model's roles and the option's fields, but not the cell's row, column or
    // place, so cells that look alike share one picture.
    Key key;
    key.Text = display.toString();
    key.Background = index.data(Qt::BackgroundRole);
    key.Foreground = index.data(Qt::ForegroundRole);
    key.Font = index.data(Qt::FontRole);
    key.Alignment = index.data(Qt::TextAlignmentRole);
    key.Size = option.rect.size();
    key.State = int(option.state);
    key.Features = int(option.features);
    key.Position = int(option.viewItemPosition);
    key.DefaultAlignment = int(option.displayAlignment);
    key.Elide = int(option.textElideMode);
    key.Direction = int(option.direction);
    key.DecorationSize = option.decorationSize;
    auto found = std::find_if(m_pictures.begin(), m_pictures.end(), [&key](const Picture& c) { return c.Look == key; });
    if (found == m_pictures.end()) {
        Picture picture;
        picture.Image = NewPicture(target, option.rect.size());
        QStyleOptionViewItem at = option;
        // The picture covers just the cell: one at (120, 44) sized 80x20 is painted at (0, 0) and
        // copied back to (120, 44).
        at.rect.moveTo(0, 0);
        QPainter ip(&picture.Image);
        ip.setRenderHints(p->renderHints());
        ip.setPen(p->pen());
        ip.setBrush(p->brush());
        ip.setFont(p->font());
        ip.setBackground(p->background());
        ip.setLayoutDirection(p->layoutDirection());
        QStyledItemDelegate::paint(&ip, at, index);
        ip.end();
        picture.Copyable = OpaqueOrEmpty(picture.Image);
        // The key is moved from here on and must not be read again.
        picture.Look = std::move(key);
        m_pictures.push_back(std::move(picture));
        // push_back may move the list's storage, so the iterator is taken anew.
        found = m_pictures.end() - 1;
    }
    // A look that cannot be copied stays in the list with its verdict, so its later cells go
    // straight to full painting.
    if (!found->Copyable) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    p->drawImage(option.rect.topLeft(), found->Image);
}

} // namespace lv
