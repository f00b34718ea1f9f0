// The clock window: its components and menu, the tick, the settings section
// "Clock_" + n and the default clock "Clock", the appearance commands, docking
// into the map and the link that keeps a window at its offset from the map.

#include "clocks/CustomWindow.h"

#include "clocks/ClockTicks.h"
#include "clocks/FontFit.h"
#include "shell/ProgramOptions.h"
#include "shell/WindowKinds.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WindowHelpers.h"
#include "shell/PopupLinks.h"
#include "shell/PopupSupport.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace {

// The open clock windows, for the map's moves.
QList<QPointer<TfrmCustomWindow>>& clocks()
{
    // The list is built on first use. Its entries are guarded pointers, so a clock destroyed
    // elsewhere reads as null; anyone walking the list must test each entry. The constructor adds
    // a window and the destructor takes it out.
    static QList<QPointer<TfrmCustomWindow>> list;
    return list;
}

const QString kDefaultSection = QStringLiteral("Clock");

// The settings file a window reads by itself: the settings base name's, else the program's.
QString defaultLoadFile()
{
    // The first of the two files that exists wins. With neither there the settings base name is
    // returned all the same, so reading falls back to the defaults passed in, and SetDefaultClock,
    // which writes to this same choice, writes under the base name. SaveClockSettings without a
    // name skips this choice and takes the base name directly.
    const QString base = SettingsBaseName + QStringLiteral(".ini");
    if (QFileInfo::exists(base))
        return base;
    const QString exe = QCoreApplication::applicationFilePath() + QStringLiteral(".ini");
    if (QFileInfo::exists(exe))
        return exe;
    return base;
}

QWidget* mapImage()
{
    // Null has two causes here: no callback was installed, or the callback has no image at
    // present. Callers test the result before using it.
    return PrimaryMap.Image ? PrimaryMap.Image() : nullptr;
}

// The primary map's own window, when there is a map.
QWidget* mapWindow()
{
    return PrimaryMap.Window ? PrimaryMap.Window() : nullptr;
}

// The main window's map panel, when there is one.
QWidget* mapPanel()
{
    // The panel is found by its object name among the descendants of every top-level window, so
    // renaming it there would cut off docking without an error.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QWidget* panel = top->findChild<QWidget*>(QStringLiteral("pnlTrackMap")))
            return panel;
    }
    return nullptr;
}

bool isClock(const QWidget* w)
{
    return qobject_cast<const TfrmCustomWindow*>(w) != nullptr;
}

// The map window and the main window's map panel take clocks dropped on them,
// where they are dropped, at their own size.
lv::DockSite* mapDockSite(QWidget* target)
{
    // A null target is accepted, so callers can pass mapWindow() or mapPanel() straight in without
    // testing them first.
    if (!target)
        return nullptr;
    // One site per widget: this runs at each drag and at each load of a docked clock, and a second
    // call must find the first site instead of making another.
    if (lv::DockSite* site = lv::DockSite::ofWidget(target))
        return site;
    auto* site = new lv::DockSite(target, target->objectName().isEmpty() ? QStringLiteral("frmCarTracker") : target->objectName());
    // Two conditions are checked for each offered window: it is a clock, and docking is not locked
    // at that moment. The lock is read when the rule runs, not when the site is made.
    site->setAcceptRule([](QWidget* form) { return isClock(form) && !lv::dockingLocked(); });
    site->setDropHandler([target](QWidget* form) {
        auto* clock = qobject_cast<TfrmCustomWindow*>(form);
        if (!clock)
            return;
        // A layout still holding the clock would set its geometry again and undo the place chosen
        // below.
        if (QLayout* layout = target->layout())
            layout->removeWidget(form);
        // The size comes from the floating bounds and the place from the cursor, in the target's
        // coordinates. With the cursor outside the target the clock goes to the top left corner,
        // where it can still be reached. A load of saved settings puts its own stored rectangle
        // over this afterwards.
        const QRect floating = lv::floatBounds(form);
        QPoint at = target->mapFromGlobal(QCursor::pos());
        if (!target->rect().contains(at))
            at = QPoint(0, 0);
        form->setGeometry(QRect(at, floating.size()));
        form->raise();
        clock->FormEndDock();
    });
    return site;
}

// Every clock linked to the map follows it when the map (or a window holding
// it) moves, and shows and hides with it.
class MapMoveWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees the events of every object, so the cheap
        // test of the type comes first and drops nearly all of them.
        const QEvent::Type type = event->type();
        if (type != QEvent::Move && type != QEvent::ParentChange && type != QEvent::Show && type != QEvent::Hide)
            return false;
        QWidget* image = mapImage();
        auto* moved = qobject_cast<QWidget*>(watched);
        // Only the map image and the widgets that contain it count. Clocks are left out because
        // the loop below shows, hides and moves clocks, and those events come through this filter
        // again.
        if (!image || !moved || isClock(moved) || (moved != image && !moved->isAncestorOf(image)))
            return false;
        // Show and hide go to hidden clocks too: a hidden clock's timer is stopped, so its own
        // tick cannot bring it back when the map returns. Moves go only to visible clocks.
        for (const QPointer<TfrmCustomWindow>& c : clocks()) {
            if (!c)
                continue;
            if (type == QEvent::Show || type == QEvent::Hide)
                c->FollowMapVisibility();
            else if (c->isVisible())
                c->UpdateLinkedPosition();
        }
        // The event is only observed; returning true would keep it from the widget it was meant
        // for.
        return false;
    }
};

void watchTheMap()
{
    // The static is initialised once, so every clock's constructor can call this and still only
    // one filter is installed. The watcher has no parent and outlives the clocks, which is why it
    // works from the list and not from a window of its own.
    static MapMoveWatcher* watcher = [] {
        auto* w = new MapMoveWatcher();
        qApp->installEventFilter(w);
        return w;
    }();
    Q_UNUSED(watcher);
}

} // namespace

std::function<void(const TfrmCustomWindow&, TClockType)>& TfrmCustomWindow::TypeProbe()
{
    // A reference to one shared function is returned, so a caller installs a probe by assigning to
    // it. It starts empty; when set, runType calls it just before the type's own tick, for every
    // clock.
    static std::function<void(const TfrmCustomWindow&, TClockType)> probe;
    return probe;
}

TfrmCustomWindow::TfrmCustomWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // The order matters here. The label must exist before its colours are applied and the timer is
    // made, and createMenu must have filled TypeItems before TypeItem is used. The window joins
    // the list of clocks only once it is complete, so the map watcher does not meet it half built.
    setWindowTitle(QStringLiteral("Clock"));
    lv::resizeWindow(this, QSize(668, 180));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    labClock = new QLabel(QStringLiteral("00:00:00"), this);
    labClock->setObjectName(QStringLiteral("labClock"));
    labClock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without this the label would not paint the palette's Window colour, which is how
    // applyLabelColors sets the background.
    labClock->setAutoFillBackground(true);
    labClock->setMinimumSize(1, 1);
    // With the size hint ignored and a minimum of one pixel, long text or a large font cannot
    // force the window wider. The window's size decides the font, not the other way round.
    labClock->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_font = QFont(QStringLiteral("Tahoma"));
    m_font.setPixelSize(200);
    labClock->setFont(m_font);
    layout->addWidget(labClock);
    labClock->installEventFilter(this);
    applyLabelColors();

    tmrDisplay = new lv::TSVATimer(this);
    // Ten ticks a second while the timer is enabled. showEvent enables it; hiding or closing the
    // window stops it.
    tmrDisplay->setInterval(100);
    tmrDisplay->setOnTimer([this](QObject*) { tmrDisplayTimer(); });

    createMenu();
    lv::setPopupMenu(this, ppmMenu);
    lv::setPopupMenu(labClock, ppmMenu);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // FormCreate: BioMetric only from saved settings.
    TypeItem(TClockType::BioMetric)->setVisible(false);
    TypeItem(TClockType::BioMetric)->setChecked(false);
    TypeItem(TClockType::TimeOfDay)->setChecked(true);
    setWindowAlpha(255);
    clocks().append(this);
    watchTheMap();
    m_creating = false;
}

TfrmCustomWindow::~TfrmCustomWindow()
{
    // Two passes: the first drops entries whose windows are already gone, the second drops this
    // one. The guarded pointer to this window still matches here, because it is cleared only
    // later, in the base class destructors.
    clocks().removeAll(QPointer<TfrmCustomWindow>());
    clocks().removeAll(this);
}

namespace {

using K = TMenuKind;

// The clock types fill "Type" from their own table.
// clang-format off
const TMenuRow kClockMenu[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuType", "Type", K::Menu, false, "", "", ""},
    {"", "mnuTitle", "Title", K::Command, false, "", "", "SetTitle"},
    {"", "mnuFont", "Font", K::Command, false, "", "", "SetFont"},
    {"", "mnuColor", "Color", K::Command, false, "", "", "SetColor"},
    {"", "mnuTransparency", "Transparency", K::Command, false, "", "", "SetTransparency"},
    {"", "mnuHideBorders", "Hide Borders", K::Check, false, "", "Esc", "toggleMenuItem"},
    {"", "mnuSetDefault", "Set Default Clock", K::Command, false, "", "", "SetDefaultClock"},
    {"", "mnuUnDock", "UnDock", K::Command, false, "", "", "mnuUnDockClick", true},
    {"", "mnuLinktoTrackMap", "Link to TrackMap", K::Check, false, "", "", "mnuLinktoTrackMapClick"},
    {"", "mnuSetAverageLaptime", "Set Average Laptime", K::Command, false, "", "", "mnuSetAverageLaptimeClick", true},
    {"", "mnuIncludeTypeLabel", "Include Type Label", K::Check, false, "", "", "mnuIncludeTypeLabelClick"},
    {"", "mnuLabelLocation", "Label Location", K::Menu, false, "", "", ""},
    {"mnuLabelLocation", "mnuLabelTopLeft", "Top Left", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelTopRight", "Top Right", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelBottomLeft", "Bottom Left", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelBottomRight", "Bottom Right", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelLeft", "Left", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelRight", "Right", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelAbove", "Above", K::Radio, false, "location", "", ""},
    {"mnuLabelLocation", "mnuLabelBelow", "Below", K::Radio, false, "location", "", ""},
    {"", "mnuColorStages", "Color Stages", K::Menu, false, "", "", ""},
    {"mnuColorStages", "mnuSetNumberofStages", "Set # of Stages", K::Command, false, "", "", "SetNumberofStages"},
    {"", "mnuSetFollowCar", "Set Follow Car", K::Command, false, "", "", "mnuSetFollowCarClick"},
    {"", "", "", K::Separator, false, "", "", ""},
    {"", "mnuExit", "Exit", K::Command, false, "", "", "mnuExitClick"},
};
// clang-format on

} // namespace

void TfrmCustomWindow::createMenu()
{
    // The fixed items are built first, since the "Type" menu that the loop below fills is one of
    // them.
    m_menu.build(this, kClockMenu);
    ppmMenu = m_menu.menu("ppmMenu");
    mnuType = m_menu.menu("mnuType");
    TypeGroup = new QActionGroup(this);
    // Being exclusive, the group unchecks the former type whenever another is checked. That is why
    // loading only ever sets a type to true, and why CheckedType can stop at its first hit.
    TypeGroup->setExclusive(true);
    // The items are appended in table order and later looked up with size_t(type). Table rows,
    // enum values and TypeItems must therefore keep the same order; a row out of place would check
    // or run another type.
    for (const TClockTypeRow& row : ClockTypeTable()) {
        QAction* a = mnuType->addAction(QString::fromLatin1(row.Caption));
        a->setObjectName(QString::fromLatin1(row.Item));
        a->setCheckable(true);
        a->setToolTip(QString::fromLatin1(row.Hint));
        a->setStatusTip(QString::fromLatin1(row.Hint));
        TypeGroup->addAction(a);
        TypeItems.push_back(a);
        m_menu.add(a->objectName(), a);
        // The connection is to triggered, not toggled, so checking an item from code, as a load
        // does, runs no command and opens no prompt. The row's Select value is copied into the
        // lambda when the item is made.
        connect(a, &QAction::triggered, this, [this, a, select = row.Select] {
            switch (select) {
            case TClockSelect::SetClockType: SetClockType(a); break;
            // The action has already checked itself, and nothing more is done: the window's title
            // and the settings file stay as they were until something else saves.
            case TClockSelect::ChecksItself: break;
            case TClockSelect::CountdownTo: SetCountdownToClock(a); break;
            case TClockSelect::CountDownFrom: SetCountDownFromClock(a); break;
            case TClockSelect::Penalty: SetPenaltyClock(a); break;
            case TClockSelect::GuaranteedGreen: setGuaranteedGreenTime(a); break;
            }
        });
    }
    using C = TMenuTable::TCommand;
    // The keys must match the handler names in the last text column of kClockMenu; the name is the
    // only tie between a row and its method. toggleMenuItem alone is given the action, because it
    // treats null as a double-click on the label.
    m_menu.connectCommands({
        {QStringLiteral("SetTitle"), C([this](QAction*) { SetTitle(); })},
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
        {QStringLiteral("SetColor"), C([this](QAction*) { SetColor(); })},
        {QStringLiteral("SetTransparency"), C([this](QAction*) { SetTransparency(); })},
        {QStringLiteral("toggleMenuItem"), C([this](QAction* a) { toggleMenuItem(a); })},
        {QStringLiteral("SetDefaultClock"), C([this](QAction*) { SetDefaultClock(); })},
        {QStringLiteral("mnuUnDockClick"), C([this](QAction*) { mnuUnDockClick(); })},
        {QStringLiteral("mnuLinktoTrackMapClick"), C([this](QAction*) { mnuLinktoTrackMapClick(); })},
        {QStringLiteral("mnuSetAverageLaptimeClick"), C([this](QAction*) { mnuSetAverageLaptimeClick(); })},
        {QStringLiteral("mnuIncludeTypeLabelClick"), C([this](QAction*) { mnuIncludeTypeLabelClick(); })},
        {QStringLiteral("SetNumberofStages"), C([this](QAction*) { SetNumberofStages(); })},
        {QStringLiteral("mnuSetFollowCarClick"), C([this](QAction*) { mnuSetFollowCarClick(); })},
        {QStringLiteral("mnuExitClick"), C([this](QAction*) { mnuExitClick(); })},
    });
    mnuTitle = m_menu.item("mnuTitle");
    mnuFont = m_menu.item("mnuFont");
    mnuColor = m_menu.item("mnuColor");
    mnuTransparency = m_menu.item("mnuTransparency");
    mnuHideBorders = m_menu.item("mnuHideBorders");
    // Escape toggles the borders whenever the clock's window is active, wherever its focus is.
    mnuHideBorders->setShortcutContext(Qt::WindowShortcut);
    mnuSetDefault = m_menu.item("mnuSetDefault");
    mnuUnDock = m_menu.item("mnuUnDock");
    mnuLinktoTrackMap = m_menu.item("mnuLinktoTrackMap");
    mnuSetAverageLaptime = m_menu.item("mnuSetAverageLaptime");
    mnuIncludeTypeLabel = m_menu.item("mnuIncludeTypeLabel");
    mnuLabelLocation = m_menu.menu("mnuLabelLocation");
    // A label position means something only with the type label on. The load and
    // mnuIncludeTypeLabelClick set this again from the check mark.
    mnuLabelLocation->setEnabled(false);
    mnuColorStages = m_menu.menu("mnuColorStages");
    mnuSetNumberofStages = m_menu.item("mnuSetNumberofStages");
    mnuSetFollowCar = m_menu.item("mnuSetFollowCar");
    mnuExit = m_menu.item("mnuExit");
}

// ---- the display contract -----------------------------------------------------------------

void TfrmCustomWindow::reset()
{
    // A new session: the flag-change caption starts from the new period.
    m_shrunkText.clear();
}

void TfrmCustomWindow::draw(const TDisplayView&)
{
    // A draw runs a whole tick at once instead of waiting for the timer. If it arrives during a
    // tick, the m_inTick test drops it.
    tmrDisplayTimer();
}

bool TfrmCustomWindow::shown() const
{
    // Both must hold: closing stops the timer before the window is hidden, and from then on the
    // clock no longer counts as shown.
    return isVisible() && tmrDisplay->isEnabled();
}

// ---- the label ------------------------------------------------------------------------------

QString TfrmCustomWindow::LabelText() const
{
    return labClock->text();
}

void TfrmCustomWindow::SetLabelText(const QString& text)
{
    // Ticks come ten times a second and mostly bring the same text; setting it only on a change
    // avoids needless repaints.
    if (labClock->text() != text)
        labClock->setText(text);
}

void TfrmCustomWindow::SetLabelColors(TColor background, TColor text)
{
    // These are the colours on show, which a type or a flag may set for a while. BackColor, the
    // user's choice that gets saved, is left alone here.
    if (background == m_labelColor && text == m_fontColor)
        return;
    m_labelColor = background;
    m_fontColor = text;
    applyLabelColors();
}

void TfrmCustomWindow::SetLabelBackground(TColor background)
{
    SetLabelColors(background, m_fontColor);
}

void TfrmCustomWindow::applyLabelColors()
{
    QPalette p = labClock->palette();
    p.setColor(QPalette::Window, popups::ToQColor(m_labelColor));
    p.setColor(QPalette::WindowText, popups::ToQColor(m_fontColor));
    labClock->setPalette(p);
}

void TfrmCustomWindow::SetCaption(const QString& caption)
{
    if (windowTitle() != caption)
        setWindowTitle(caption);
}

int TfrmCustomWindow::LabelFontSize() const
{
    return labClock->font().pixelSize();
}

void TfrmCustomWindow::setLabelFontSize(int size)
{
    // Qt refuses a pixel size of zero or less, and the fits can arrive at one for a very small
    // window, so 1 is the floor.
    size = std::max(size, 1);
    if (m_font.pixelSize() == size && labClock->font().pixelSize() == size)
        return;
    m_font.setPixelSize(size);
    labClock->setFont(m_font);
}

bool TfrmCustomWindow::HideBorders() const
{
    return mnuHideBorders->isChecked();
}

int TfrmCustomWindow::Tag() const
{
    // The number is a dynamic property set by whoever creates the window. Without it this gives 0,
    // and the section becomes "Clock_0".
    return property("Tag").toInt();
}

QString TfrmCustomWindow::Section() const
{
    return QStringLiteral("Clock_") + QString::number(Tag());
}

std::optional<TClockType> TfrmCustomWindow::CheckedType() const
{
    // Empty when no type is checked. Callers either test for that or fall back to Time Of Day.
    for (TClockType t : ClockTypePriority()) {
        if (TypeItems[size_t(t)]->isChecked())
            return t;
    }
    return std::nullopt;
}

// ---- the tick -------------------------------------------------------------------------------

void TfrmCustomWindow::tmrDisplayTimer()
{
    // A tick can set off events that lead back here, for instance by showing the window or through
    // draw(). The flag drops such a nested tick. moveEvent reads it too, so a move made by the
    // tick is not taken for the user's.
    if (m_inTick)
        return;
    m_inTick = true;
    const std::optional<TClockType> type = CheckedType();
    mapLinkVisibility();
    // The font is fitted again only when the label's height differs from the one last fitted;
    // resizeEvent sets FittedHeight to 0 to force this after any resize. Manufacturer Points is
    // left out of both font steps. With no type checked the comparison is still true, so the fit
    // runs.
    if (type != TClockType::ManufacturerPoints && isWindow() && FittedHeight != labClock->height())
        fitFont();
    if (type && !m_failed)
        runType(*type);
    // This comes after the type has written its text, because it measures that text. The desktop
    // check follows last.
    if (type != TClockType::ManufacturerPoints)
        shrinkToText();
    keepOnDesktop();
    m_inTick = false;
}

void TfrmCustomWindow::runType(TClockType type)
{
    // An exception leaving here would skip the end of the tick, m_inTick would stay set and no
    // later tick would run. Choosing a type also clears m_failed, as showing the window does. The
    // tick function's result is not needed: false only says the label was left unchanged.
    try {
        if (TypeProbe())
            TypeProbe()(*this, type);
        ClockTypeRow(type).Tick(*this);
    } catch (const std::exception& e) {
        // The type stops until the window is shown again; the clock goes on ticking.
        m_failed = true;
        ErrorLog.writeLine(QStringLiteral("Clock ") + windowTitle() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    } catch (...) {
        m_failed = true;
        ErrorLog.writeLine(QStringLiteral("Clock ") + windowTitle() + QStringLiteral(": failure"));
    }
}

QString TfrmCustomWindow::fitSample(TClockType type) const
{
    // The sample stands in for the real text so that the font does not jump as digits change: a
    // clock showing "9:59" is still sized for "00:00:00". For the Label kind, 20 letters X serve
    // until there is a text.
    switch (ClockTypeRow(type).Sample) {
    case TClockSample::LapTime: return QStringLiteral("0:00");
    case TClockSample::Label: return labClock->text().isEmpty() ? QString(20, QLatin1Char('X')) : labClock->text();
    case TClockSample::Clock: break;
    }
    return QStringLiteral("00:00:00");
}

int TfrmCustomWindow::heightMisfit(int clientHeight)
{
    // The stored font is brought to pixel size 1 before comparing, so a mere change of size does
    // not count as another font. The search is repeated only for another height or another family
    // or style. The value is the first size that no longer fits, so fitFont takes one less.
    QFont key = m_font;
    key.setPixelSize(1);
    if (clientHeight != m_heightFit.Limit || key != m_heightFit.Font) {
        m_heightFit = {key, QString(), 0, clientHeight};
        m_heightMisfit = fontfit::FirstMisfit(m_heightFit);
    }
    return m_heightMisfit;
}

void TfrmCustomWindow::fitFont()
{
    const QRect client = labClock->contentsRect();
    const QString sample = fitSample(CheckedType().value_or(TClockType::TimeOfDay));
    QFont key = m_font;
    key.setPixelSize(1);
    // The sizes depend on the client size, the sample and the font only.
    if (client.width() != m_widthFit.Limit || sample != m_widthFit.Text || key != m_widthFit.Font) {
        m_widthFit = {key, sample, 0, client.width()};
        m_widthMisfit = fontfit::FirstMisfit(m_widthFit);
    }
    // The smaller of the two limits wins. If 151 is the first size too tall and 121 the first too
    // wide, the fits are 150 and 120, and the label gets 120.
    const int heightFit = heightMisfit(client.height()) - 1;
    const int widthFit = m_widthMisfit - 1;
    setLabelFontSize(std::min(heightFit, widthFit));
    // Remembering the height ends the refitting until the next resize. A longer text alone does
    // not bring the tick back here; shrinkToText deals with that.
    FittedHeight = labClock->height();
}

void TfrmCustomWindow::shrinkToText()
{
    const QString text = labClock->text();
    const int size = labClock->font().pixelSize();
    const int width = labClock->width();
    // Measured again only when the text, the font or the width changed.
    if (text == m_shrunkText && size == m_shrunkSize && width == m_shrunkWidth)
        return;
    // The inputs are recorded before any measuring, and m_shrunkSize is updated after each change
    // of font made below. Otherwise the method's own change would look like a new input at the
    // next tick. reset() clears the text to force a fresh measurement.
    m_shrunkText = text;
    m_shrunkSize = size;
    m_shrunkWidth = width;
    const QRect client = labClock->contentsRect();
    // The weather line is first narrowed to the label's width.
    if (CheckedType() == TClockType::Weather && QFontMetrics(labClock->font()).horizontalAdvance(text) > client.width()) {
        // Here the font may only get smaller, because the present size is an upper limit, and no
        // margin is kept. The test below then runs with the reduced font.
        const int n = fontfit::FirstMisfit({m_font, text, 0, client.width()});
        setLabelFontSize(std::min(size, n - 1));
        m_shrunkSize = labClock->font().pixelSize();
    }
    // Five pixels are kept free beside the text. In a label 400 wide, a text of 395 passes and one
    // of 396 goes on to be shrunk. A font without a pixel size reports -1 and is left as it is.
    if (size <= 0 || QFontMetrics(labClock->font()).horizontalAdvance(text) + 5 <= width)
        return;
    const int h = heightMisfit(client.height());
    const int w = fontfit::FirstMisfit({m_font, text, 5, client.width()});
    setLabelFontSize(std::min(h, w));
    m_shrunkSize = labClock->font().pixelSize();
}

void TfrmCustomWindow::keepOnDesktop()
{
    // A clock's rule: its frame whole on the desktop (a maximised or minimised one is left alone).
    if (isWindow() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        lv::PullWholeOnDesktop(this);
}

void TfrmCustomWindow::FollowMapVisibility()
{
    mapLinkVisibility();
}

void TfrmCustomWindow::mapLinkVisibility()
{
    // Only linked clocks follow the map, and without a map image they stay as they are.
    if (!mnuLinktoTrackMap->isChecked())
        return;
    QWidget* image = mapImage();
    if (!image)
        return;
    // The walk starts at the image's parent, so the image's own visibility plays no part; one
    // hidden parent is enough to hide the clock. An image without a parent counts as visible.
    bool visible = true;
    for (QWidget* p = image->parentWidget(); p; p = p->parentWidget())
        visible = visible && p->isVisible();
    // Set only on a difference: this runs at every tick, and each real change starts or stops the
    // timer through showEvent or hideEvent.
    if (visible != isVisible())
        setVisible(visible);
}

// ---- settings -------------------------------------------------------------------------------

void TfrmCustomWindow::LoadClockSettings(lv::IniFile* file, const QString& fileName)
{
    // A settings object passed in stays the caller's. Without one, a file is opened here, by the
    // given name or the default choice, and released when the method returns.
    std::unique_ptr<lv::IniFile> own;
    lv::IniFile* ini = file;
    if (!ini) {
        own = std::make_unique<lv::IniFile>(fileName.isEmpty() ? defaultLoadFile() : fileName);
        ini = own.get();
    }
    const QString sec = Section();
    const auto readTypes = [this, ini](const QString& section) {
        // The first checked type in the tick's order wins, should a file hold more than one.
        for (TClockType t : ClockTypePriority()) {
            QAction* a = TypeItem(t);
            // The present check mark is the default, so a section without any type keys keeps the
            // type the window already has, which for a new clock is Time Of Day.
            if (ini->readBool(section, a->objectName(), a->isChecked())) {
                a->setChecked(true);
                return;
            }
        }
    };
    const auto readLook = [this, ini](const QString& section) {
        // Each missing key keeps the present value. WFNTB and CFNTB fall back to the colour just
        // read, which matches the save: it deletes them when they equal that colour. BackColor
        // must therefore be read first.
        QFont f = m_font;
        f.setFamily(ini->readString(section, QStringLiteral("Font"), m_font.family()));
        m_font = f;
        labClock->setFont(m_font);
        BackColor = ini->readInteger(section, QStringLiteral("Color"), m_labelColor);
        SetLabelBackground(BackColor);
        WFNTB = ini->readInteger(section, QStringLiteral("WFNTB"), BackColor);
        CFNTB = ini->readInteger(section, QStringLiteral("CFNTB"), BackColor);
        SetLabelColors(m_labelColor, ini->readInteger(section, QStringLiteral("FontColor"), m_fontColor));
    };
    // The place is put after the border, which decides where the frame's corner is.
    std::optional<QRect> bounds;
    const auto readBounds = [this, ini, &bounds](const QString& section) {
        // A floating clock uses its normal bounds, so a maximised or minimised state does not leak
        // into the defaults; a docked one uses its place inside the parent. Width and height are
        // kept at 1 or more.
        const QRect now = isWindow() ? lv::normalBounds(this) : geometry();
        const int top = ini->readInteger(section, QStringLiteral("Top"), now.top());
        const int left = ini->readInteger(section, QStringLiteral("Left"), now.left());
        const int width = ini->readInteger(section, QStringLiteral("Width"), now.width());
        const int height = ini->readInteger(section, QStringLiteral("Height"), now.height());
        // Without a place of its own a new clock is left where it stands, for the main window to place.
        lv::NoteSavedPlace(this, *ini, section);
        bounds = QRect(left, top, std::max(width, 1), std::max(height, 1));
    };
    const auto readAlphaTitle = [this, ini](const QString& section) {
        setWindowAlpha(ini->readInteger(section, QStringLiteral("AlphaValue"), AlphaValue));
        setWindowTitle(ini->readString(section, QStringLiteral("Title"), windowTitle()));
    };

    if (ini->sectionExists(sec)) {
        // Docking comes before anything that asks isWindow(), since that decides whether the saved
        // numbers are read and applied as a place on the desktop or in the map. A visible map
        // window is preferred to the main window's panel; with neither, the clock stays floating.
        if (ini->readBool(sec, QStringLiteral("Docked"), false)) {
            QWidget* map = mapWindow();
            QWidget* target = map && map->isVisible() ? map : mapPanel();
            if (lv::DockSite* site = mapDockSite(target))
                lv::dockForm(this, site);
        }
        RelativeX = ini->readInteger(sec, QStringLiteral("RelativeX"), x());
        RelativeY = ini->readInteger(sec, QStringLiteral("RelativeY"), y());
        readBounds(sec);
        readLook(sec);
        // This needs both colours from readLook. It may replace the background just loaded, and
        // BackColor then takes the replaced value.
        AdjustBackColor();
        readAlphaTitle(sec);
        readTypes(sec);
        mnuHideBorders->setChecked(ini->readBool(sec, QStringLiteral("HideBorder"), false));
        lv::LoadMenuStates(ppmMenu, *ini, sec);
    } else {
        readBounds(kDefaultSection);
        readLook(kDefaultSection);
        readAlphaTitle(kDefaultSection);
        // Text in the colour of its background could not be read, so a new clock starts with black
        // on white in that case.
        if (m_labelColor == m_fontColor) {
            BackColor = clWhite;
            SetLabelColors(clWhite, clBlack);
        }
        readTypes(kDefaultSection);
        // SetDefaultClock stores the checked type as it is, also one that needs a target, and no
        // target goes with it. A new clock of such a type therefore runs its command here to get
        // one.
        const std::optional<TClockType> type = CheckedType();
        if (type == TClockType::CountdownTo)
            SetCountdownToClock(nullptr);
        else if (type == TClockType::CountDownFrom)
            SetCountDownFromClock(nullptr);
        else if (type == TClockType::PenaltyClock)
            SetPenaltyClock(nullptr);
        mnuHideBorders->setChecked(ini->readBool(kDefaultSection, QStringLiteral("HideBorder"), false));
        lv::LoadMenuStates(ppmMenu, *ini, sec);
    }
    // The menu states just loaded may have changed the check mark, so the submenu is brought into
    // line with it.
    mnuLabelLocation->setEnabled(mnuIncludeTypeLabel->isChecked());
    QPalette p = palette();
    p.setColor(QPalette::Window, popups::ToQColor(m_labelColor));
    setPalette(p);
    // The count is held to 0 to 100, so a damaged number in the file cannot make a huge list. With
    // Stages=2 the keys read are Stage_0_Time, Stage_0_Color, Stage_1_Time and Stage_1_Color; a
    // missing one reads as 0.
    const int stages = std::clamp(ini->readInteger(sec, QStringLiteral("Stages"), 0), 0, 100);
    Stages.assign(size_t(stages), {});
    for (int i = 0; i < stages; ++i) {
        const QString key = QStringLiteral("Stage_") + QString::number(i);
        Stages[size_t(i)].Time = ini->readFloat(sec, key + QStringLiteral("_Time"), 0);
        Stages[size_t(i)].Color = ini->readInteger(sec, key + QStringLiteral("_Color"), 0);
    }
    if (isWindow())
        applyBorder(mnuHideBorders->isChecked());
    // The clock's rule applies once it is sized to its text, at its tick (keepOnDesktop).
    if (isWindow())
        lv::placeWindow(this, bounds.value_or(lv::normalBounds(this)), std::nullopt);
    else if (bounds)
        setGeometry(*bounds);
    // The save that choosing the type runs keeps the offset just read: the
    // map may stand elsewhere until it moves and places the window.
    m_loading = true;
    // With no sender the loaded title stays, except for the types that set their own, and the
    // session duration is not asked for. The call still applies the type's colours and clears an
    // earlier failure. Its save goes to the settings base name's file, also when the load came
    // from another.
    SetClockType(nullptr);
    m_loading = false;
}

void TfrmCustomWindow::SaveClockSettings(lv::IniFile* file, const QString& fileName)
{
    // With a settings object passed in, the values are only set and writing them out is left to
    // the caller. A file opened here is written at the end.
    std::unique_ptr<lv::IniFile> own;
    lv::IniFile* ini = file;
    if (!ini) {
        own = std::make_unique<lv::IniFile>(fileName.isEmpty() ? SettingsBaseName + QStringLiteral(".ini") : fileName);
        ini = own.get();
    }
    const QString sec = Section();
    if (formStateBusy()) {
        // In this state nothing else of the section is touched, so a place or look that is not
        // settled yet does not overwrite the saved one.
        ini->writeBool(sec, QStringLiteral("Display"), isVisible());
    } else {
        ini->writeBool(sec, QStringLiteral("Docked"), !isWindow());
        ini->writeBool(sec, QStringLiteral("HideBorder"), mnuHideBorders->isChecked());
        ini->writeString(sec, QStringLiteral("Font"), m_font.family());
        // The colour kept is BackColor, not the one on show. A Green Time clock displayed in lime
        // still saves the background the user chose.
        ini->writeInteger(sec, QStringLiteral("Color"), BackColor);
        ini->writeInteger(sec, QStringLiteral("FontColor"), m_fontColor);
        // Floating: the frame's corner and the inside's size, as the load puts them back;
        // docked: the place in the map, as the map holds it.
        const QRect bounds = isWindow() ? lv::normalBounds(this) : geometry();
        ini->writeInteger(sec, QStringLiteral("Top"), bounds.top());
        ini->writeInteger(sec, QStringLiteral("Left"), bounds.left());
        ini->writeInteger(sec, QStringLiteral("Width"), bounds.width());
        ini->writeInteger(sec, QStringLiteral("Height"), bounds.height());
        ini->writeInteger(sec, QStringLiteral("AlphaValue"), AlphaValue);
        ini->writeString(sec, QStringLiteral("Title"), windowTitle());
        if (!m_loading)
            UpdateLinkOffset();
        ini->writeInteger(sec, QStringLiteral("RelativeX"), RelativeX);
        ini->writeInteger(sec, QStringLiteral("RelativeY"), RelativeY);
        // A colour equal to the main one is stored by its absence, and the load then fills it from
        // "Color". If both are 255, the key goes; if BackColor is later saved as another value
        // while WFNTB is still 255, the key is written again.
        for (const auto& [key, colour] : {std::pair{QStringLiteral("WFNTB"), WFNTB}, std::pair{QStringLiteral("CFNTB"), CFNTB}}) {
            if (colour == BackColor)
                ini->deleteKey(sec, key);
            else
                ini->writeInteger(sec, key, colour);
        }
        lv::SaveMenuStates(ppmMenu, *ini, sec);
        // A countdown or penalty keeps no target: it comes back as Time Of Day, where and as it was.
        const std::optional<TClockType> type = CheckedType();
        // Every type gets a value, true or false, so the mark of an earlier type is overwritten
        // and cannot win at the next load. The window itself keeps its checked type; only the file
        // says Time Of Day.
        const bool noTarget = type && ClockTypeKeepsNoTarget(*type);
        for (const TClockTypeRow& row : ClockTypeTable()) {
            const bool on = noTarget ? row.Type == TClockType::TimeOfDay : TypeItem(row.Type)->isChecked();
            ini->writeBool(sec, QString::fromLatin1(row.Item), on);
        }
        // Only the count decides what is read back. After going from five stages to three, the
        // keys of Stage_3 and Stage_4 stay in the file, but the load stops at Stage_2.
        if (Stages.empty()) {
            ini->deleteKey(sec, QStringLiteral("Stages"));
        } else {
            ini->writeInteger(sec, QStringLiteral("Stages"), int(Stages.size()));
            for (size_t i = 0; i < Stages.size(); ++i) {
                const QString key = QStringLiteral("Stage_") + QString::number(i);
                ini->writeFloat(sec, key + QStringLiteral("_Time"), Stages[i].Time);
                ini->writeInteger(sec, key + QStringLiteral("_Color"), Stages[i].Color);
            }
        }
    }
    // A failure while writing is ignored.
    if (own)
        own->updateFile();
}

void TfrmCustomWindow::SetDefaultClock()
{
    // The file is chosen just as for a load without a name, so a new clock that reads by itself
    // finds these values. Docking, the map offset and the colour stages are not part of the
    // default.
    lv::IniFile ini(defaultLoadFile());
    const QString& sec = kDefaultSection;
    ini.writeString(sec, QStringLiteral("Font"), m_font.family());
    ini.writeInteger(sec, QStringLiteral("Color"), BackColor);
    ini.writeInteger(sec, QStringLiteral("FontColor"), m_fontColor);
    const QRect r = isWindow() ? lv::normalBounds(this) : geometry();
    ini.writeInteger(sec, QStringLiteral("Top"), r.y());
    ini.writeInteger(sec, QStringLiteral("Left"), r.x());
    ini.writeInteger(sec, QStringLiteral("Width"), r.width());
    ini.writeInteger(sec, QStringLiteral("Height"), r.height());
    ini.writeInteger(sec, QStringLiteral("AlphaValue"), AlphaValue);
    ini.writeString(sec, QStringLiteral("Title"), windowTitle());
    lv::SaveMenuStates(ppmMenu, ini, sec);
    for (const TClockTypeRow& row : ClockTypeTable())
        ini.writeBool(sec, QString::fromLatin1(row.Item), TypeItem(row.Type)->isChecked());
    ini.writeBool(sec, QStringLiteral("HideBorder"), mnuHideBorders->isChecked());
    ini.updateFile();
}

// ---- choosing a type and the appearance commands ------------------------------------------

void TfrmCustomWindow::SetClockType(QAction* sender)
{
    // Manufacturer Points centres the label, so the alignment is put back first for whichever type
    // follows.
    labClock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A sender means that the user chose the item; null means that a load applies the type already
    // checked. Only the first case renames the window after the item, without the "&" that marks
    // its shortcut letter: "La&ps" becomes "Laps".
    if (sender) {
        sender->setChecked(true);
        QString caption = sender->text();
        if (const qsizetype amp = caption.indexOf(QLatin1Char('&')); amp >= 0)
            caption.remove(amp, 1);
        setWindowTitle(caption);
    }
    const std::optional<TClockType> type = CheckedType();
    using T = TClockType;
    // These colours go to the label only. BackColor is not changed, so the user's own background
    // stays in the settings.
    if (type == T::GreenTime) {
        SetLabelColors(clLime, clBlack);
    } else if (type == T::RedTime) {
        SetLabelColors(clRed, clWhite);
    } else if (type == T::YellowTime) {
        SetLabelColors(clYellow, clBlack);
    } else if (type == T::TeamLapsToGo || type == T::TeamCurrentTotalLaps) {
        SetLabelBackground(TeamCarColor);
    } else if (type == T::ManufacturerPoints) {
        // Word wrapping stays on once chosen.
        labClock->setWordWrap(true);
        labClock->setAlignment(Qt::AlignCenter);
    } else if (type == T::MostImproved) {
        setWindowTitle(QStringLiteral("Most Improved"));
    } else if (type == T::Fueling) {
        setWindowTitle(QStringLiteral("Fueling"));
    } else if (type == T::PitTimer) {
        // The followed car is filled in only when none is set; a car the user picked is kept. The
        // title needs its number, so this comes first.
        if (FollowCar.CarNumber.isEmpty())
            FollowCar = OwnCar;
        setWindowTitle(QStringLiteral("Pit Lane Timer for Car #") + FollowCar.CarNumber);
    } else if (type == T::PitLaunchTimer) {
        if (FollowCar.CarNumber.isEmpty())
            FollowCar = OwnCar;
        setWindowTitle(QStringLiteral("Leave Pit Box Timer for Car #") + FollowCar.CarNumber);
        // Choosing the type asks for the pit times each time. A load asks only when there is no
        // minimum time yet.
        if (sender || MinPitTime == 0)
            pitTimePrompts();
    } else if (LiveSessionInfo.SessionDuration == 0 && sender
               && (sender == TypeItem(T::TimeToGo) || sender == TypeItem(T::LapsToGo) || sender == TypeItem(T::TTGatSF))) {
        // The remaining time or laps need a session length. It is asked for only when the live
        // session has none and the user picked one of these three types, so restoring saved clocks
        // does not open the prompt.
        SetDuration();
    }
    mnuSetAverageLaptime->setVisible(TypeItem(T::TeamLapsToGo)->isChecked());
    // The newly chosen type gets a fresh start even if the one before it had failed.
    m_failed = false;
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetTitle()
{
    if (const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Title"), QStringLiteral("Title"), windowTitle()))
        setWindowTitle(*answer);
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetFont()
{
    const std::optional<QFont> chosen = popups::AskFont(this, labClock->font());
    if (!chosen)
        return;
    QFont f = *chosen;
    // A font given in points reports a pixel size of -1. The rest of the class works in pixels, so
    // the height of the font's line is taken instead, at least 1.
    if (f.pixelSize() <= 0)
        f.setPixelSize(std::max(1, QFontMetrics(f).height()));
    m_font = f;
    labClock->setFont(m_font);
    AdjustBackColor();
    // The label's place, also while the window is hidden.
    layout()->activate();
    const QFontMetrics m(m_font);
    const std::optional<TClockType> type = CheckedType();
    // Weather is measured by its present line, because its length varies. Lap times use the short
    // sample and the other types the full clock, also those whose automatic fit measures the
    // label's own text.
    const QString sample = type == TClockType::Weather ? labClock->text()
                           : (type && ClockTypeRow(*type).Sample == TClockSample::LapTime) ? QStringLiteral("0:00")
                                                                                           : QStringLiteral("00:00:00");
    const int w = m.horizontalAdvance(sample);
    const int h = m.height();
    // What the window has beyond the label's drawing area is measured, not assumed, and added back
    // to the new size.
    const int frameW = width() - labClock->contentsRect().width();
    const int frameH = height() - labClock->contentsRect().height();
    // Manufacturer Points keeps its width and gets one line of height for each element of Values,
    // at least one. The others get the sample plus the five free pixels that shrinkToText asks
    // for: a sample 300 wide gives a label area of 305.
    if (type == TClockType::ManufacturerPoints)
        lv::resizeWindow(this, QSize(width(), frameH + h * std::max(1, int(LiveSessionInfo.Values.length()))));
    else
        lv::resizeWindow(this, QSize(frameW + w + 5, frameH + h));
    keepOnDesktop();
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetColor()
{
    const std::optional<TColor> chosen = popups::AskColor(this, BackColor);
    if (!chosen)
        return;
    // The text colour is worked out from the new background and the present text colour before
    // either changes. BackColor is set separately, because SetLabelColors does not touch it.
    SetLabelColors(*chosen, ContrastTextColor(*chosen, m_fontColor));
    BackColor = *chosen;
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::AdjustBackColor()
{
    // The roles are swapped here: the text colour is given and the background is adjusted to it.
    // The result also becomes the saved background.
    SetLabelBackground(ContrastTextColor(m_fontColor, m_labelColor));
    BackColor = m_labelColor;
}

void TfrmCustomWindow::setWindowAlpha(int alpha)
{
    // AlphaValue is on a scale of 0 to 255, while Qt takes a fraction from 0 to 1. Values from a
    // file pass through here too, hence the clamp.
    AlphaValue = std::clamp(alpha, 0, 255);
    setWindowOpacity(AlphaValue / 255.0);
}

void TfrmCustomWindow::SetTransparency()
{
    // The percentage is opacity: 100 is solid. Entering 50 gives 127.5, which rounds to the even
    // 128, and 128 is shown as 50 the next time.
    const std::optional<QString> answer =
        popups::AskText(this, QStringLiteral("Transparency"), QStringLiteral("Transparency (0-100%)"),
                        QString::number(int(RoundHalfEven(AlphaValue * 100.0 / 255.0))));
    if (!answer)
        return;
    int32_t a = 0;
    if (!TryParseInt32(answer->trimmed(), a)) {
        lv::ShowMessage(QLatin1Char('\'') + *answer + QStringLiteral("' is not a valid integer value"), lv::MessageKind::Error);
        return;
    }
    // Out-of-range numbers are clamped, not refused. The alpha is held at 10 or more so the window
    // cannot vanish: 0 gives 10, which the prompt then shows as 4.
    a = std::clamp(a, 0, 100);
    setWindowAlpha(std::max(10, int(RoundHalfEven(a * 255.0 / 100.0))));
    SaveClockSettings(nullptr);
}

namespace {

// A clock stays on top, with or without its border.
Qt::WindowFlags clockFlags(bool bordersHidden)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowStaysOnTopHint;
    if (bordersHidden)
        flags |= Qt::FramelessWindowHint;
    return flags;
}

} // namespace

void TfrmCustomWindow::applyBorder(bool hidden)
{
    // The flags Qt adds of its own (title, close button) are no change.
    if (windowFlags().testFlag(Qt::FramelessWindowHint) == hidden && windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    // A clock restored at a start, shown or on its way, stays the window it is.
    lv::setWindowFlagsShown(this, clockFlags(hidden));
}

void TfrmCustomWindow::toggleMenuItem(QAction* sender)
{
    // The item checks itself when triggered; a double-click toggles it here.
    if (!sender)
        mnuHideBorders->setChecked(!mnuHideBorders->isChecked());
    // A docked clock is a child widget without a frame of its own, so only the new check mark is
    // saved.
    if (!isWindow()) {
        SaveClockSettings(nullptr);
        return;
    }
    // The label stays where it was on the screen: the window's inside stays,
    // and the frame goes, or comes back, around it.
    lv::changeWindowFlags(this, clockFlags(mnuHideBorders->isChecked()));
    update();
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetDuration()
{
    // The answer goes into the live session record, which the clocks share, and not into this
    // window. A cancelled prompt or an unreadable text leaves the duration as it was.
    const std::optional<QString> answer =
        popups::AskText(this, QStringLiteral("Session Duration"), QStringLiteral("Enter Session Duration (h:mm:ss)"),
                        FormatTimeValue(true, 3, LiveSessionInfo.SessionDuration));
    if (!answer)
        return;
    bool ok = false;
    const double seconds = ParseTimeText(*answer, &ok);
    if (ok)
        LiveSessionInfo.SessionDuration = seconds;
}

void TfrmCustomWindow::RerunTypeCommand()
{
    // Reached by a Shift-click on the label: the target or duration can be entered again without
    // going through the menu. For other types, or with none checked, nothing happens.
    switch (CheckedType().value_or(TClockType::TimeOfDay)) {
    case TClockType::CountdownTo: SetCountdownToClock(TypeItem(TClockType::CountdownTo)); break;
    case TClockType::CountDownFrom: SetCountDownFromClock(TypeItem(TClockType::CountDownFrom)); break;
    case TClockType::PenaltyClock: SetPenaltyClock(TypeItem(TClockType::PenaltyClock)); break;
    case TClockType::TimeToGo:
    case TClockType::TTGatSF:
    case TClockType::LapsToGo: SetDuration(); break;
    default: break;
    }
}

void TfrmCustomWindow::mnuSetAverageLaptimeClick()
{
    // The command belongs to another window and is found by its object name. The first match is
    // triggered; if no window has it, the click does nothing.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QAction* a = top->findChild<QAction*>(QStringLiteral("mnuOverRideAverageLaptime"))) {
            a->trigger();
            return;
        }
    }
}

void TfrmCustomWindow::mnuIncludeTypeLabelClick()
{
    mnuLabelLocation->setEnabled(mnuIncludeTypeLabel->isChecked());
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::mnuExitClick()
{
    // The timer is stopped before closing so that no tick comes in while the window goes away.
    tmrDisplay->setEnabled(false);
    close();
}

// ---- docking and the map link ---------------------------------------------------------------

void TfrmCustomWindow::FormEndDock()
{
    mnuUnDock->setVisible(true);
    mnuHideBorders->setChecked(true);
}

void TfrmCustomWindow::mnuUnDockClick()
{
    // The clock must be a window of its own again before its border flags are applied. The save
    // comes last, so it records the clock as floating, with its border.
    lv::floatForm(this);
    mnuHideBorders->setChecked(false);
    applyBorder(false);
    mnuUnDock->setVisible(false);
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::mnuLinktoTrackMapClick()
{
    // Measuring at the click makes the present distance the one to keep, so linking by itself does
    // not move the clock.
    UpdateLinkOffset();
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::UpdateLinkOffset()
{
    if (QWidget* image = mapImage()) {
        // The offset runs from the clock's inside to the image. With the image at (500, 300) and
        // the clock's inside at (450, 280) it is (50, 20). Without a map the last offset is kept.
        const QPoint d = image->mapToGlobal(QPoint(0, 0)) - mapToGlobal(QPoint(0, 0));
        RelativeX = d.x();
        RelativeY = d.y();
    }
}

void TfrmCustomWindow::UpdateLinkedPosition()
{
    QWidget* image = mapImage();
    // A docked clock is carried along by its parent, so only a linked, floating one is moved here.
    if (!mnuLinktoTrackMap->isChecked() || !image || !isWindow())
        return;
    const QPoint imageTop = image->mapToGlobal(QPoint(0, 0));
    const QPoint clientTop = mapToGlobal(QPoint(0, 0));
    const QPoint frameTop = lv::frameRect(this).topLeft();
    // The offset refers to the clock's inside, but the move places the frame, so the distance
    // between the two is taken off as well. With an offset of (50, 20) and the image now at (600,
    // 300), the inside belongs at (550, 280); with a frame 8 wide at the left and 30 high at the
    // top, the frame goes to (542, 250).
    const QPoint target = imageTop - QPoint(RelativeX, RelativeY) - (clientTop - frameTop);
    if (target != frameTop)
        lv::moveFrameTo(this, target);
}

// ---- events ---------------------------------------------------------------------------------

bool TfrmCustomWindow::event(QEvent* event)
{
    // While it is being shown or hidden a save writes only whether it is visible.
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return QWidget::event(event);
    // The former value is put back, not simply false, because a show or hide can cause another one
    // inside it.
    const bool was = m_showing;
    m_showing = true;
    const bool done = QWidget::event(event);
    m_showing = was;
    return done;
}

void TfrmCustomWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Ticking is tied to being visible. Clearing m_failed gives a type that failed earlier another
    // try.
    tmrDisplay->setEnabled(true);
    mnuUnDock->setVisible(!isWindow());
    m_failed = false;
}

void TfrmCustomWindow::hideEvent(QHideEvent* event)
{
    tmrDisplay->setEnabled(false);
    QWidget::hideEvent(event);
}

void TfrmCustomWindow::closeEvent(QCloseEvent* event)
{
    tmrDisplay->setEnabled(false);
    QWidget::closeEvent(event);
}

void TfrmCustomWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Zero differs from any real label height, so the next tick fits the font again even when only
    // the width changed.
    FittedHeight = 0;
}

void TfrmCustomWindow::moveEvent(QMoveEvent* event)
{
    // The map watcher and the tick move the window too. Measuring the offset after the tick's own
    // correction would make that shift permanent, hence the test of m_inTick.
    QWidget::moveEvent(event);
    // The user moves it: the offset to the map is measured again.
    if (isActiveWindow() && !m_inTick)
        UpdateLinkOffset();
}

bool TfrmCustomWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != labClock)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // The event is consumed here, so the label does not handle the double-click as well.
    case QEvent::MouseButtonDblClick:
        toggleMenuItem(nullptr);
        return true;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            // The point is kept in the label's coordinates. The press itself goes on to the label,
            // since it may turn out to be a plain click.
            m_dragStart = e->position().toPoint();
            m_dragging = false;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A drag starts only after the platform's drag distance, so a slightly shaky click stays a
        // click. m_dragging prevents a second start during the same press.
        if ((e->buttons() & Qt::LeftButton) && !m_dragging
            && (e->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            // A drag docks the clock into the map, or moves it where it is dropped.
            mapDockSite(mapWindow());
            mapDockSite(mapPanel());
            const QPoint grab = m_dragStart + labClock->pos();
            lv::dragFormFrom(labClock, this);
            // A clock still floating after the drag is put with the grabbed point under the
            // cursor. With the cursor at (800, 600), a grab point of (40, 20) and a frame of 8 by
            // 30 before the inside, the frame goes to (752, 550). A docked one was already placed
            // by the drop.
            if (isWindow())
                lv::moveFrameTo(this, QCursor::pos() - grab - (mapToGlobal(QPoint(0, 0)) - lv::frameRect(this).topLeft()));
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Shift counts only for a click without a drag, so this is tested before the flag is
        // cleared.
        if (!m_dragging && (e->modifiers() & Qt::ShiftModifier))
            RerunTypeCommand();
        m_dragging = false;
        return false;
    }
    case QEvent::ContextMenu: {
        ppmMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- the hub's row ----------------------------------------------------------------------------

void RegisterClockWindows()
{
    // If the kind is already registered, its other fields are kept and only the functions are
    // replaced; otherwise a complete row is made here.
    const TWindowKind* existing = FindWindowKind(QStringLiteral("Clock"));
    TWindowKind kind = existing ? *existing
                                : TWindowKind{.Name = "Clock", .MenuItem = "mnuAddCustom", .SettingsSection = "Clock_",
                                              .Instances = TInstancePolicy::Many, .CountKey = "Number"};
    kind.Create = [](int instance) {
        // The window is created without a parent and handed to the caller. Its number must be set
        // before any load or save, because the settings section is built from it.
        auto* w = new TfrmCustomWindow();
        w->setObjectName(QStringLiteral("Clock_") + QString::number(instance));
        w->setProperty("Tag", instance);
        return static_cast<QWidget*>(w);
    };
    const auto tagOf = [](QWidget* w, const QString& section) {
        bool ok = false;
        // Six is the length of "Clock_". "Clock_12" gives 12 and "clock_3" is accepted as well;
        // for "Clock" alone nothing is left to convert, and the number stays as it was.
        const int n = section.mid(6).toInt(&ok);
        if (section.startsWith(QLatin1String("Clock_"), Qt::CaseInsensitive) && ok)
            w->setProperty("Tag", n);
    };
    // The number is taken from the section name first, since LoadClockSettings works out its
    // section from it. Passing null for the settings object makes it open the named file itself.
    kind.LoadSettings = [tagOf](QWidget* w, const QString& file, const QString& section) {
        if (auto* clock = qobject_cast<TfrmCustomWindow*>(w)) {
            tagOf(w, section);
            clock->LoadClockSettings(nullptr, file);
        }
    };
    // The order is the same as for loading: the number first, then a save that opens and writes
    // the file itself. A widget that is not a clock is passed over.
    kind.SaveSettings = [tagOf](QWidget* w, const QString& file, const QString& section) {
        if (auto* clock = qobject_cast<TfrmCustomWindow*>(w)) {
            tagOf(w, section);
            clock->SaveClockSettings(nullptr, file);
        }
    };
    kind.UpdateLinkedPosition = [](QWidget* w) {
        if (auto* clock = qobject_cast<TfrmCustomWindow*>(w))
            clock->UpdateLinkedPosition();
    };
    RegisterWindowKind(std::move(kind));
}
