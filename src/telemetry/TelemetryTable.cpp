/*
 * Keeps a grid with one row per car up to date and lets the user sort it, change its font and
 * refresh rate, audit the stored laps and clear the live samples. A timer tick runs the refresh,
 * which picks the car order, asks for the text of each cell by its column title and stores it in
 * the grid. Painting comes later and apart from that: the delegate reads title and text back from
 * the grid and finds the car through the row-to-car list that the refresh maintains. That list and
 * the grid rows therefore have to change together. The same tick then hands cars to the open gauge
 * windows. Titles, widths, tire limits and placement travel through an ini file, and the grid,
 * timer and menu must exist before it is read.
 */
#include "telemetry/TelemetryTable.h"

#include "shell/Shell.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "model/Orders.h"
#include "model/Registry.h"
#include "platform/Install.h"
#include "platform/SVATimer.h"
#include "platform/ui/WindowHelpers.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/FittedText.h"
#include "platform/ui/StringGrid.h"
#include "shell/PopupSupport.h"
#include "telemetry/TelemDisplay.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/ui/FormState.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

// A guarded pointer: it turns null when the window is destroyed, so test it before use. The
// creator in RegisterTelemetryWindows sets it.
QPointer<TfrmTelemetryTable> frmTelemetryTable;

namespace {

// Ini section for titles, column widths and tire limits. The window's placement goes into a second
// section, named after the form's object name.
const QString kTelemetry = QStringLiteral("Telemetry");

QColor qcolor(TColor c)
{
    return popups::ToQColor(c);
}

// Paints a cell from its title, its text and the row's car: the grid stores
// the texts, so a repaint between ticks shows the same cells.
class TTelemetryCellDelegate : public QStyledItemDelegate {
public:
    // The form is also the QObject parent, so it owns the delegate and m_form needs no ownership
    // of its own.
    explicit TTelemetryCellDelegate(TfrmTelemetryTable* form) : QStyledItemDelegate(form), m_form(form) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Model rows start below the titles, while grid rows count the title row as 0. Model row 0
        // is thus grid row 1, the numbering that RowCar and TelemetryCellPaint expect.
        const int row = index.row() + 1;
        const QString title = m_form->sgdTelemetry->cells(index.column(), 0);
        const QString text = index.data().toString();
        // A row without a car gives -1, which fails the index test below and becomes a null
        // competitor, meaning an empty row.
        const int32_t car = m_form->RowCar(row);
        const ArrayOfCompetitors& cars = DisplayCompetitors;
        const TCompetitorInfo* c = cars.isValidIndex(car) ? &cars[car] : nullptr;
        const QRect r = option.rect;
        const TTelemetryCellPaint cp = TelemetryCellPaint(title, text, c, row, r, m_form->PaintOptions);
        const TCellStyle& st = cp.Style;
        // No save and restore: each cell sets what it uses (the painter is shared by every cell).
        p->setClipping(false);
        // The background goes first because the shape, the frame and the text are all drawn over
        // it.
        p->fillRect(r, qcolor(st.Brush));
        // The bar is cut to the cell by intersecting the rectangles, which spares setting a clip
        // on the painter.
        if (cp.Shape == TTelemetryShape::Bar && cp.Bar.width() > 0) {
            p->fillRect(cp.Bar.intersected(r), qcolor(cp.ShapeColor));
        } else if (cp.Shape == TTelemetryShape::Triangle) {
            p->setPen(Qt::black);
            p->setBrush(qcolor(cp.ShapeColor));
            // The polygon may reach past the cell, so it is clipped here. The clip and the brush
            // are reset right after, or they would carry over into what is painted next.
            p->setClipRect(r);
            p->drawPolygon(cp.Triangle.data(), 3);
            p->setBrush(Qt::NoBrush);
            p->setClipping(false);
        }
        if (st.Frame) {
            p->setPen(Qt::black);
            p->setBrush(Qt::NoBrush);
            // A one-pixel outline from drawRect covers one pixel more than the rectangle's width
            // and height. Shrinking by one keeps the right and bottom lines inside the cell.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (!st.Text.isEmpty() && lv::cellTextShown(r)) {
            // The team car's own bigger or bold font; every other cell the grid's.
            const bool own = (st.GrowPoints != 0 && option.font.pointSize() > 0) || st.Bold;
            // A font sized in pixels reports a point size of -1 and cannot grow by points, hence
            // the tests for a size above 0. Bold still applies to such a font.
            if (own) {
                QFont f = option.font;
                if (st.GrowPoints != 0 && f.pointSize() > 0)
                    f.setPointSize(std::max(1, f.pointSize() + st.GrowPoints));
                f.setBold(st.Bold);
                p->setFont(f);
            } else if (p->font() != option.font) {
                // Brings the grid's font back after a cell that used its own. Comparing first
                // avoids setting the same font again for each cell.
                p->setFont(option.font);
            }
            // The painter's metrics are read after setFont, so they describe the bigger or bold
            // font. The reference keeps the temporary metrics object alive to the end of the
            // block.
            const QFontMetrics& fm = own ? p->fontMetrics() : option.fontMetrics;
            const QString text = lv::fittedText(fm, st.Text, r.width() - 6);
            const int width = fm.horizontalAdvance(text);
            // Text changed by the fitting starts one pixel from the left edge. Otherwise it is
            // centred or ends five pixels before the right edge. In a cell with left 100 and width
            // 60, a text 30 wide starts at 100 + 15 = 115 when centred, and at 159 + 1 - 5 - 30 =
            // 125 when right-aligned, because QRect's right() is 159 there.
            const int x = text != st.Text                  ? r.left() + 1
                : st.Align == TCellAlign::Center ? r.left() + (r.width() - width) / 2
                                                 : r.right() + 1 - 5 - width;
            // drawText wants the baseline, not the top of the text. With a cell 18 high, a font
            // height of 14 and an ascent of 11, the baseline lies 2 + 11 = 13 below the cell's
            // top.
            const int y = r.top() + (r.height() - fm.height()) / 2 + fm.ascent();
            p->setPen(qcolor(st.FontColor));
            // Clipped only when the text does not fit.
            if (x < r.left() || width > r.width())
                p->setClipRect(r);
            p->drawText(x, y, text);
            p->setClipping(false);
        }
    }

private:
    TfrmTelemetryTable* m_form;
};

// The title row: the title colour, each title centred in a colour that stands out on it.
class TTelemetryHeader : public QHeaderView {
public:
    explicit TTelemetryHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        // Unlike the cell delegate, this saves and restores the painter, so its pens do not leak
        // into the other sections.
        p->save();
        p->fillRect(rect, qcolor(TitleColor));
        p->setPen(QColor(0xC0, 0xC0, 0xC0));
        // The grey lines on the right and bottom edges separate the title from its neighbour and
        // from the rows.
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        p->setPen(qcolor(ContrastTextColor(TitleColor, popups::FromQColor(palette().color(QPalette::WindowText)))));
        p->drawText(rect, Qt::AlignCenter, model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString());
        p->restore();
    }
};

using K = TMenuKind;

// clang-format off
const TMenuRow kItems[] = {
    {"", "ppmTelemetry", "", K::Popup, false, "", "", ""},
    {"", "mnuSetTelemetryFont", "Font", K::Command, false, "", "", "SetFont"},
    {"", "SortOrder1", "Sort Order", K::Menu, false, "", "", ""},
    {"SortOrder1", "mnuTelemetryByCarNumber", "By Car Number", K::Radio, false, "sort", "Alt+N", "UpdateClassRank"},
    {"SortOrder1", "mnuTelemetryByRank", "By Rank", K::Radio, false, "sort", "Alt+R", ""},
    {"SortOrder1", "mnuTelemetryByTrackPosition", "By Track Position", K::Radio, false, "sort", "Alt+T", ""},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "N1", "", K::Separator, false, "", "", ""},
    {"", "mnuShowTireData", "Show Tire Data", K::Check, false, "", "", "ResetColumns"},
    {"", "mnuMinimumTirePressure", "Minimum Tire Pressure", K::Command, false, "", "", "setMinimumTirePressure"},
    {"", "mnuMaximumTirePressure", "Maximum Tire Pressure", K::Command, false, "", "", "setMaximumTirePressure"},
    {"", "mnuPressureinpsi", "Pressure in psi", K::Check, false, "", "", ""},
    {"", "mnuRefreshRate", "Refresh Rate", K::Command, false, "", "", "setRefreshRate"},
    {"", "mnuAuditTelementryLogs", "Audit Logs", K::Command, false, "", "", "AuditLogs"},
    {"", "mnuResetTelemetry", "Reset Telemetry", K::Command, false, "", "", "ResetTelemetry"},
};
// clang-format on

QString limitsText(const std::array<double, 4>& v)
{
    // Joins the four limits with slashes, in the wheel order front left, front right, rear left,
    // rear right, for the menu captions.
    QStringList parts;
    for (double x : v)
        parts << popups::FixedText(x, 3);
    return parts.join(QLatin1Char('/'));
}

} // namespace

// Builds the grid, the timer and the menu, then loads the settings. LoadSettings writes menu
// captions and column titles, so it cannot move ahead of these steps.
TfrmTelemetryTable::TfrmTelemetryTable(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmTelemetryTable"));
    setWindowTitle(QStringLiteral("Telemetry"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    lv::resizeWindow(this, QSize(700, 300));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Five columns, as a new string grid has: fewer would discard the stored titles.
    sgdTelemetry = new lv::StringGrid(5, 2, this);
    sgdTelemetry->setObjectName(QStringLiteral("sgdTelemetry"));
    sgdTelemetry->setItemDelegate(new TTelemetryCellDelegate(this));
    // The refresh overwrites the cell texts, so the user gets no way to edit them.
    sgdTelemetry->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdTelemetry->setHorizontalHeader(new TTelemetryHeader(sgdTelemetry));
    sgdTelemetry->verticalHeader()->hide();
    sgdTelemetry->verticalHeader()->setDefaultSectionSize(18);
    // This has to follow setHorizontalHeader, or it would act on the header that is being
    // replaced.
    sgdTelemetry->horizontalHeader()->setSectionsMovable(true);
    layout->addWidget(sgdTelemetry);
    // The options are read once per paint of the grid, not per cell.
    sgdTelemetry->viewport()->installEventFilter(this);

    tmrUpdateTelemetry = new lv::TSVATimer(this);
    tmrUpdateTelemetry->setObjectName(QStringLiteral("tmrUpdateTelemetry"));
    // 500 ms gives two refreshes a second until setRefreshRate changes it.
    tmrUpdateTelemetry->setInterval(500);
    tmrUpdateTelemetry->setOnTimer([this](QObject*) { tmrUpdateTelemetryTimer(); });

    // Creates the actions from kItems. From here on they are found by the names in that table, so
    // renaming a row there means renaming each lookup in this class.
    m_menu.build(this, kItems);
    ppmTelemetry = m_menu.menu("ppmTelemetry");
    // A click on the checked sort order unchecks it.
    m_menu.group(QStringLiteral("sort"))->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    using C = TMenuTable::TCommand;
    // Each key must match the last field of a kItems row. Rows with an empty last field, such as
    // the By Rank order, only change their check mark, and the next refresh reads it.
    m_menu.connectCommands({
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
        {QStringLiteral("UpdateClassRank"), C([](QAction*) { UpdateClassRank(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(); })},
        {QStringLiteral("setMinimumTirePressure"), C([this](QAction*) { setMinimumTirePressure(); })},
        {QStringLiteral("setMaximumTirePressure"), C([this](QAction*) { setMaximumTirePressure(); })},
        {QStringLiteral("setRefreshRate"), C([this](QAction*) { setRefreshRate(); })},
        {QStringLiteral("AuditLogs"), C([this](QAction*) { AuditLogs(); })},
        {QStringLiteral("ResetTelemetry"), C([this](QAction*) { ResetTelemetry(); })},
    });

    sgdTelemetry->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgdTelemetry, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ppmTelemetry->popup(sgdTelemetry->viewport()->mapToGlobal(pos)); });
    // A click refreshes the rows at once, without waiting for the next tick.
    connect(sgdTelemetry, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { updateTelemetry(); });
    connect(sgdTelemetry, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { sgdTelemetryDblClick(); });
    // ActiveRow uses grid numbering, so the first car row is 1. Both values are -1 when no cell is
    // current, which sgdTelemetryDblClick tests through ActiveCol.
    connect(sgdTelemetry->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
        ActiveRow = i.isValid() ? i.row() + 1 : -1;
        ActiveCol = i.isValid() ? i.column() : -1;
    });

    // The main window's Telemetry "Enabled" switches the timer.
    if (Shell()) {
        // With this as the context object, Qt drops the connection when the table is destroyed, so
        // the lambda cannot run on a dead form.
        if (QAction* enabled = Shell()->MenuItem(QStringLiteral("mnuTelemetryEnabled")))
            connect(enabled, &QAction::toggled, this, [this] { followEnabled(); });
    }
    lv::makeFloatingDockSite(this);
    LoadSettings();
    followEnabled();
    // The items are hidden, not left out, because options(), LoadSettings and
    // updateTelemetryTitles still look some of them up by name.
    for (const char* name : {"mnuShowTireData", "mnuPressureinpsi", "mnuMinimumTirePressure", "mnuMaximumTirePressure"})
        m_menu.item(QString::fromLatin1(name))->setVisible(false);
}

TfrmTelemetryTable::~TfrmTelemetryTable() = default;

// Collects the menu, session, limit, palette and font values into one snapshot. The refresh takes
// one for each row it fills, and the event filter takes one for each paint of the grid.
TTelemetryOptions TfrmTelemetryTable::options() const
{
    TTelemetryOptions o;
    o.PressureInPsi = m_menu.checked(QStringLiteral("mnuPressureinpsi"));
    o.Metric = DisplaySessionInfo.Metric;
    o.TPMin = TPMin;
    o.TPMax = TPMax;
    o.GridColor = popups::FromQColor(sgdTelemetry->palette().color(QPalette::Base));
    o.GridFontColor = popups::FromQColor(sgdTelemetry->palette().color(QPalette::Text));
    o.FontPointSize = sgdTelemetry->font().pointSize();
    return o;
}

// Makes the timer follow the main window's menu item. Without a shell or without that item the
// timer is off.
void TfrmTelemetryTable::followEnabled()
{
    const QAction* enabled = Shell() ? Shell()->MenuItem(QStringLiteral("mnuTelemetryEnabled")) : nullptr;
    tmrUpdateTelemetry->setEnabled(enabled && enabled->isChecked());
}

// ---- settings --------------------------------------------------------------------------------

void TfrmTelemetryTable::LoadSettings(const QString& fileName)
{
    // An empty name means the program's own settings file. Layout files come in by name through
    // the window kind's LoadSettings.
    lv::IniFile ini(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
    const QString s = objectName();
    lv::LoadFormState(this, ini);
    // Without stored values the table docks in pgMain and stays hidden.
    if (ini.readBool(s, QStringLiteral("Docked"), true)) {
        popups::DockPopup(this, ini.readString(s, QStringLiteral("DockSite"), QStringLiteral("pgMain")));
        setVisible(ini.readBool(s, QStringLiteral("Visible"), false));
    } else {
        if (parentWidget()) {
            // Docked until now (a layout loaded over the start's): it floats where the
            // section says, not where it floated last in this run (nowhere, at start).
            const QRect now = geometry();
            // Each missing value falls back to the present geometry. The rectangle is read before
            // Undock because floating the form changes that geometry.
            const QRect saved(ini.readInteger(s, QStringLiteral("Left"), now.x()), ini.readInteger(s, QStringLiteral("Top"), now.y()),
                              ini.readInteger(s, QStringLiteral("Width"), now.width()),
                              ini.readInteger(s, QStringLiteral("Height"), now.height()));
            Undock();
            if (saved.isValid())
                lv::placeWindow(this, saved);
        }
        setVisible(ini.readBool(s, QStringLiteral("Visible"), false));
    }
    // A file without the key gives the 29 default columns. The string is only kept here;
    // updateTelemetryTitles at the end of this method turns it into columns.
    fieldtitles = ini.readString(kTelemetry, QStringLiteral("Titles"), QString::fromLatin1(kTelemetryTitlesDefault));
    for (int i = 0; i < 4; ++i) {
        // Keys run from TPMin_0 to TPMin_3 and TPMax_0 to TPMax_3 in wheel order. A missing one
        // counts as 1.0 for the minimum or 4.0 for the maximum.
        TPMin[size_t(i)] = ini.readFloat(kTelemetry, QStringLiteral("TPMin_") + QString::number(i), 1.0);
        TPMax[size_t(i)] = ini.readFloat(kTelemetry, QStringLiteral("TPMax_") + QString::number(i), 4.0);
    }
    m_menu.item(QStringLiteral("mnuMinimumTirePressure"))
        ->setText(QStringLiteral("Minimum Tire Pressure (") + limitsText(TPMin) + QLatin1Char(')'));
    m_menu.item(QStringLiteral("mnuMaximumTirePressure"))
        ->setText(QStringLiteral("Maximum Tire Pressure (") + limitsText(TPMax) + QLatin1Char(')'));
    sgdTelemetry->setCells(0, 0, QString());
    updateTelemetryTitles();
}

void TfrmTelemetryTable::SaveSettings(const QString& fileName)
{
    lv::IniFile ini(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
    const QString s = objectName();
    // Having a parent widget is how this class tells docked from floating, here as elsewhere.
    if (parentWidget()) {
        ini.writeBool(s, QStringLiteral("Docked"), true);
        const QString site = lv::dockSiteName(this);
        // When the site has no name, the DockSite value already in the file is left as it is.
        if (!site.isEmpty())
            ini.writeString(s, QStringLiteral("DockSite"), site);
        ini.writeString(s, QStringLiteral("DockParentClass"), lv::dockParentClass(this));
    } else {
        ini.writeBool(s, QStringLiteral("Docked"), false);
    }
    ini.writeBool(s, QStringLiteral("Visible"), isVisible());
    QStringList titles;
    for (int c = 0; c < sgdTelemetry->colCount(); ++c) {
        // Title and width are saved under the same column index, since updateTelemetryTitles pairs
        // them by position: ColWidth_3 belongs to the fourth title in the list.
        titles << sgdTelemetry->cells(c, 0);
        ini.writeInteger(kTelemetry, QStringLiteral("ColWidth_") + QString::number(c), sgdTelemetry->colWidth(c));
    }
    // The comma is the separator on reading too, so a column title must not contain one.
    ini.writeString(kTelemetry, QStringLiteral("Titles"), titles.join(QLatin1Char(',')));
    for (int i = 0; i < 4; ++i) {
        ini.writeFloat(kTelemetry, QStringLiteral("TPMin_") + QString::number(i), TPMin[size_t(i)]);
        ini.writeFloat(kTelemetry, QStringLiteral("TPMax_") + QString::number(i), TPMax[size_t(i)]);
    }
    // Writes the window's section and the whole file.
    lv::SaveFormState(this, ini);
}

void TfrmTelemetryTable::Undock()
{
    // WindowPosition holds the last bounds recorded while floating. If it is not valid, a null
    // pointer goes to floatForm in place of a position.
    lv::floatForm(this, WindowPosition.isValid() ? &WindowPosition : nullptr);
}

// ---- titles and widths -----------------------------------------------------------------------

void TfrmTelemetryTable::updateTelemetryTitles()
{
    // The grid takes the form's font each time, so a font set on the grid alone would be lost
    // here. The row height follows from that font.
    sgdTelemetry->setFont(font());
    const QFontMetrics fm(sgdTelemetry->font());
    sgdTelemetry->verticalHeader()->setDefaultSectionSize(fm.height() + 2);
    // Fewer than five columns is the signal to drop the stored titles. ResetColumns relies on it,
    // and because fieldtitles stays empty afterwards, later calls keep the reset columns until
    // LoadSettings fills it again.
    if (sgdTelemetry->colCount() < 5)
        fieldtitles.clear();
    if (!fieldtitles.isEmpty()) {
        const QStringList titles = fieldtitles.split(QLatin1Char(','));
        const lv::IniFile ini(ProgramSettingsFile());
        sgdTelemetry->setColCount(int(titles.size()));
        for (int c = 0; c < titles.size(); ++c) {
            sgdTelemetry->setCells(c, 0, titles[c]);
            // The width comes from the settings, else from the column's present width, else it is
            // 64. A column that is 0 wide and has no stored width therefore opens at 64.
            const int width = ini.readInteger(kTelemetry, QStringLiteral("ColWidth_") + QString::number(c),
                                              sgdTelemetry->colWidth(c) > 0 ? sgdTelemetry->colWidth(c) : 64);
            sgdTelemetry->setColWidth(c, width);
        }
        return;
    }
    // No stored titles: the 16 reset columns are laid out and their widths are measured instead of
    // read.
    const QStringList titles = QString::fromLatin1(kTelemetryTitlesReset).split(QLatin1Char(','));
    sgdTelemetry->setColCount(int(titles.size()));
    const bool tires = m_menu.checked(QStringLiteral("mnuShowTireData"));
    // Measures a sample text in the grid's font, so the widths scale with the chosen font.
    const auto w = [&fm](const char* sample) { return fm.horizontalAdvance(QString::fromLatin1(sample)); };
    for (int c = 0; c < titles.size(); ++c) {
        const QString& t = titles[c];
        sgdTelemetry->setCells(c, 0, t);
        // The sample fits the widest text expected under the title, and the titles in ownWidth are
        // measured by their own caption. In the reset set, P gets the width of "00x", Gear the
        // width of the word itself, and Freq. falls to the last branch with the width of "000"
        // plus 10.
        int width = 0;
        static const QStringList ownWidth = {"Car", "Distance", "Speed", "Gear", "Brake", "Throttle",
                                             "Steering", "FuelUsed", "Tire", "Status", "MaxSpeed", "MaxRPM"};
        static const QStringList tireTitles = {"FL", "FR", "RL", "RR", "FLT", "FRT", "RLT", "RRT"};
        if (t == QLatin1String("P") || t == QLatin1String("P+"))
            width = w("00x");
        else if (ownWidth.contains(t))
            width = fm.horizontalAdvance(t);
        else if (t == QLatin1String("TOD"))
            width = w("00:00:00.000") + 5;
        else if (t == QLatin1String("RPM"))
            width = w("00000") + 5;
        else if (t == QLatin1String("P2P"))
            width = w("00/000");
        else if (t == QLatin1String("Alt"))
            width = w("000.0000") + 10;
        else if (t == QLatin1String("Lat") || t == QLatin1String("Long"))
            width = w("-000.0000000") + 10;
        else if (tireTitles.contains(t))
            width = tires ? w("00.00") + 10 : 0;
        else
            width = w("000") + 10;
        sgdTelemetry->setColWidth(c, width);
    }
}

void TfrmTelemetryTable::ResetColumns()
{
    // One column is below the limit of five in updateTelemetryTitles, which makes it discard the
    // stored titles and lay out the reset set.
    sgdTelemetry->setColCount(1);
    updateTelemetryTitles();
}

// ---- the refresh -----------------------------------------------------------------------------

bool TfrmTelemetryTable::pageChainShown() const
{
    // A floating window sits on no page that could hide it. A docked one is shown only if the
    // places it is docked in are.
    if (!parentWidget())
        return true;
    return lv::shownWhereDocked(this);
}

int32_t TfrmTelemetryTable::RowCar(int row) const
{
    // The list is indexed by grid row, so entry 0 stands for the title row and is never given a
    // car by the refresh. A row out of range gives -1, the same answer as an empty row.
    return row >= 0 && size_t(row) < m_rowCars.size() ? m_rowCars[size_t(row)] : -1;
}

void TfrmTelemetryTable::UpdateTelemetryRows(int row, int32_t index)
{
    // Fills one grid row with the texts of one car and records the car for the delegate. An
    // invalid index leaves the row as it was.
    const ArrayOfCompetitors& cars = DisplayCompetitors;
    if (!cars.isValidIndex(index))
        return;
    const TCompetitorInfo& c = cars[index];
    if (size_t(row) >= m_rowCars.size())
        m_rowCars.resize(size_t(row) + 1, -1);
    // A row that now shows another car, or its car another state, is painted again whole.
    const bool repaint = m_rowCars[size_t(row)] != index;
    // The new car is stored after the comparison above, which would otherwise always find them
    // equal.
    m_rowCars[size_t(row)] = index;
    const TTelemetryOptions o = options();
    // Taken once, so the cells of a row are all worked out for the same moment.
    const double now = DateTimeNow();
    lv::StringGridModel* m = sgdTelemetry->gridModel();
    for (int col = 0; col < m->colCount(); ++col) {
        // The column's title selects the value. No text becomes an empty string, which also wipes
        // what an earlier car left in that cell.
        const std::optional<QString> text = TelemetryCellText(m->cell(col, 0), c, o, now);
        m->setCell(col, row, text.value_or(QString()));
    }
    // Colours depend on the car as well as on the text, so two cars with equal texts can still
    // look different. The signal covers the whole row and uses model numbering: grid row 3 is
    // model row 2.
    if (repaint && m->colCount() > 0)
        Q_EMIT m->dataChanged(m->index(row - 1, 0), m->index(row - 1, m->colCount() - 1));
}

void TfrmTelemetryTable::updateTelemetry()
{
    // No work is done while the table is on a hidden page or not visible. The next tick, click or
    // call after it is shown catches up.
    if (parentWidget() && !pageChainShown())
        return;
    if (!isVisible())
        return;
    // Counts only the refreshes that got past the visibility tests.
    ++Refreshes;
    // An empty first title means the columns have not been laid out yet, and without titles no
    // text could be chosen.
    if (sgdTelemetry->cells(0, 0).isEmpty())
        updateTelemetryTitles();
    const ArrayOfCompetitors& cars = DisplayCompetitors;
    // One title row plus one row per car, but at least two rows: 20 cars give 21, no cars give 2.
    sgdTelemetry->setRowCount(std::max(2, cars.length() + 1));
    // Keeps one entry per grid row, so the clearing loop at the end can index it directly. Added
    // entries start as -1, without a car.
    m_rowCars.resize(size_t(sgdTelemetry->rowCount()), -1);
    int row = 1;
    // Skips unknown cars and those whose number starts with P without using up a row, so the rows
    // stay free of gaps. Cars 7, P1 and 12 fill rows 1 and 2 with 7 and 12.
    const auto fill = [&](int32_t index) {
        if (!cars.isValidIndex(index) || cars[index].CarNumber.startsWith(QLatin1Char('P')))
            return;
        UpdateTelemetryRows(row, index);
        ++row;
    };
    // During a replay the orders come from the replay's own scoreboards. Board 0 serves By Rank
    // and board 8 serves By Track Position.
    const TArrayOfScoreboard& byRank = ReplayState.Replaying ? ReplayState.Scoreboards[0] : Scoreboards[0];
    const TArrayOfScoreboard& byTrack = ReplayState.Replaying ? ReplayState.Scoreboards[8] : Scoreboards[8];
    // The loops over the boards begin at entry 1 and leave entry 0 out. By Track Position needs at
    // least one such entry; without it the cars appear in the order of the array, as they do when
    // By Car Number or nothing is checked.
    if (m_menu.checked(QStringLiteral("mnuTelemetryByRank"))) {
        for (int32_t k = 1; k < byRank.length(); ++k)
            fill(byRank[k].CompetitorIndex);
    } else if (m_menu.checked(QStringLiteral("mnuTelemetryByTrackPosition")) && byTrack.length() > 1) {
        for (int32_t k = 1; k < byTrack.length(); ++k)
            fill(byTrack[k].CompetitorIndex);
    } else {
        for (int32_t i = 0; i < cars.length(); ++i)
            fill(i);
    }
    // Rows below the last car show nothing (a repaint of them shows them empty).
    lv::StringGridModel* m = sgdTelemetry->gridModel();
    // Setting the car to -1 along with the texts makes the delegate paint these rows as empty
    // instead of in the colours of the car shown before.
    for (int r = row; r < m->gridRowCount(); ++r) {
        m_rowCars[size_t(r)] = -1;
        for (int col = 0; col < m->colCount(); ++col)
            m->setCell(col, r, QString());
    }
}

void TfrmTelemetryTable::tmrUpdateTelemetryTimer()
{
    // Drops a tick that arrives while an earlier one is still being handled, for instance from a
    // nested event loop.
    if (telemupdating)
        return;
    telemupdating = true;
    // An exception from the refresh must not leave this method, or telemupdating would stay set
    // and each later tick would be dropped.
    try {
        updateTelemetry();
    } catch (...) {
        setWindowTitle(QStringLiteral("Error updating Telemetry"));
    }
    if (Shell()) {
        const ArrayOfCompetitors& cars = DisplayCompetitors;
        const TArrayOfScoreboard& byRank = ReplayState.Replaying ? ReplayState.Scoreboards[0] : Scoreboards[0];
        const TArrayOfScoreboard& byTrack = ReplayState.Replaying ? ReplayState.Scoreboards[8] : Scoreboards[8];
        // Gives "-" when the order has no entry k or the entry points to no known car, so a gauge
        // always gets some text.
        const auto entryCar = [&](const TArrayOfScoreboard& order, int32_t k) {
            if (k >= order.length())
                return QStringLiteral("-");
            const int32_t i = order[k].CompetitorIndex;
            return cars.isValidIndex(i) ? cars[i].CarNumber : QStringLiteral("-");
        };
        // Counts the gauges that switch by themselves, and the count decides which car each one
        // gets. The third has n = 2 and takes cars[2] by car number, but entry 3 of a scoreboard,
        // because entry 0 is left out there.
        int n = 0;
        QString pick;
        // A copy: a gauge may be closed while it is refreshed.
        const QList<QPointer<QWidget>> displays = WindowsOf(QStringLiteral("TelemDisplay"));
        for (const QPointer<QWidget>& w : displays) {
            auto* d = qobject_cast<TfrmTelemDisplay*>(w.data());
            // Skips a gauge closed since the list was copied, whose pointer is now null, as well
            // as a window of another class.
            if (!d)
                continue;
            // A gauge with a fixed car is only refreshed and does not use up a place in the order.
            if (!d->AutoSwitch) {
                d->UpdateDisplay();
                continue;
            }
            if (m_menu.checked(QStringLiteral("mnuTelemetryByCarNumber")))
                pick = n < cars.length() ? cars[n].CarNumber : QStringLiteral("-");
            else if (m_menu.checked(QStringLiteral("mnuTelemetryByTrackPosition")) && byTrack.length() > 0)
                pick = entryCar(byTrack, n + 1);
            else if (m_menu.checked(QStringLiteral("mnuTelemetryByRank")))
                pick = entryCar(byRank, n + 1);
            if (d->isVisible()) {
                // Only a change of car goes through SetCarNo. A gauge that keeps its car just gets
                // new values.
                if (d->RegNr != pick) {
                    d->RegNr = pick;
                    d->SetCarNo(false);
                } else {
                    d->UpdateDisplay();
                }
            }
            // Hidden gauges are counted too, so hiding one does not shift the cars of those after
            // it.
            ++n;
        }
    }
    telemupdating = false;
}

// ---- commands --------------------------------------------------------------------------------

void TfrmTelemetryTable::setRefreshRate()
{
    // Turns milliseconds into Hz, so 500 is proposed as 2. The lower bound of 1 prevents a
    // division by zero.
    const QString proposal = popups::GeneralText(1000.0 / std::max<quint32>(1, tmrUpdateTelemetry->interval()));
    const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Telemetry Refresh Rate"),
                                                          QStringLiteral("Enter Refresh Rate in Hz."), proposal);
    // A cancelled prompt gives back the proposal: the interval stays, the timer runs.
    const std::optional<quint32> interval = TelemetryRefreshInterval(answer.value_or(proposal));
    // An entry that is not a number, is 0 or is negative changes nothing. An entry of 4 gives 250
    // ms, and 3 gives 333 ms.
    if (!interval)
        return;
    // After a cancel the interval is not set again from the proposal, whose text may be rounded.
    if (answer)
        tmrUpdateTelemetry->setInterval(*interval);
    tmrUpdateTelemetry->setEnabled(true);
}

void TfrmTelemetryTable::askLimits(std::array<double, 4>& limits, const QString& title, const QString& word)
{
    // The order has to match the index of the limits, which is also the digit at the end of the
    // TPMin_ and TPMax_ keys.
    static const char* const kWheels[] = {"Front Left", "Front Right", "Rear Left", "Rear Right"};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<QString> answer =
            popups::AskText(this, title, QStringLiteral("Enter ") + word + QStringLiteral(" tire pressure for ")
                                             + QString::fromLatin1(kWheels[i]) + QLatin1Char('.'),
                            popups::GeneralText(limits[i]));
        // Cancelling keeps this wheel's limit and goes on to the next prompt; it does not end the
        // series. Text that cannot be read as a number keeps the old limit as well.
        if (!answer)
            continue;
        if (const std::optional<double> v = popups::ReadNumber(*answer))
            limits[i] = *v;
    }
}

void TfrmTelemetryTable::setMinimumTirePressure()
{
    askLimits(TPMin, QStringLiteral("Minimum Tire Pressure"), QStringLiteral("minimum"));
    // The paint event this causes passes through eventFilter, which copies the new limits into
    // PaintOptions before the cells are drawn.
    sgdTelemetry->viewport()->update();
}

void TfrmTelemetryTable::setMaximumTirePressure()
{
    askLimits(TPMax, QStringLiteral("Maximum Tire Pressure"), QStringLiteral("maximum"));
    sgdTelemetry->viewport()->update();
}

void TfrmTelemetryTable::AuditLogs()
{
    // Writes a report for each live car, also during a replay: a line per lap with its record
    // count, a total, then the best, current and last lap.
    const QString eol = QStringLiteral("\r\n");
    const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
    for (int32_t i = 0; i < cars.length(); ++i) {
        const TCompetitorInfo& c = cars[i];
        QString report = QLatin1Char('#') + c.CarNumber + QLatin1Char('-') + c.LastName + QLatin1Char(' ') + c.FirstName
                         + QLatin1Char(' ') + eol;
        int valid = 0;
        const auto& laps = c.LapTimes;
        for (int32_t j = 0; j < laps.length(); ++j) {
            const TTelemetryList* trace = laps[j].TelemetryTrace;
            // A lap without a trace counts as a lap with no records, so the pointer is never
            // followed when null.
            const int32_t n = trace ? trace->count() : 0;
            if (n >= 1) {
                ++valid;
                report += QStringLiteral("Lap ") + QString::number(j) + QStringLiteral(" : ") + QString::number(n)
                          + QStringLiteral(" records.") + eol;
            } else {
                report += QStringLiteral("Lap ") + QString::number(j) + QStringLiteral(" : NO records.") + eol;
            }
        }
        // With five laps of which one has no records, this reads "4/5 laps with valid telemetry
        // data."
        report += QString::number(valid) + QLatin1Char('/') + QString::number(laps.length())
                  + QStringLiteral(" laps with valid telemetry data.") + eol;
        const auto line = [&](const QString& head, int32_t lap, const TTelemetryList* trace) {
            const int32_t n = trace ? trace->count() : 0;
            report += head + QString::number(lap) + QStringLiteral(" : ")
                      + (n > 0 ? QString::number(n) + QStringLiteral(" records.") : QStringLiteral("NO records.")) + eol;
        };
        line(QStringLiteral("Best Lap: Lap "), c.FastLap, c.BestLap.TelemetryTrace);
        line(QStringLiteral("Current Lap: Lap "), c.CurrentLapNumber, c.CurrentLapTelemetry);
        line(QStringLiteral("Last Lap: Lap "), c.Laps, c.LastLapTelemetry);
        // Inside the loop, so each car gets a message of its own.
        lv::ShowMessage(report, lv::MessageKind::Information, this);
    }
}

void TfrmTelemetryTable::ResetTelemetry()
{
    // Clears the samples of the live cars only and leaves recorded laps alone. SampleCount and
    // CountStart are not touched here; a double click in the Freq. column resets those.
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        TTelemetryData& s = LiveCompetitors[i].Telemetry;
        s.HasData = false;
        s.ReceivedAt = s.TOD = s.Distance = s.Speed = s.RPM = s.Gear = 0;
        s.Brake = s.Throttle = s.Steering = 0;
        std::fill(std::begin(s.Reserved93), std::end(s.Reserved93), uint8_t(0));
        s.LapDistance = s.GPSAltitude = s.GPSLatitude = s.GPSLongitude = 0;
    }
}

void TfrmTelemetryTable::SetFont()
{
    if (const std::optional<QFont> f = popups::AskFont(this, sgdTelemetry->font())) {
        // Both fonts are set because updateTelemetryTitles copies the form's font to the grid and
        // would undo a change made to the grid alone.
        sgdTelemetry->setFont(*f);
        setFont(*f);
    }
    updateTelemetryTitles();
}

int32_t TfrmTelemetryTable::RowCompetitorIndex(int row) const
{
    // Uses the same replay or live boards as the refresh. A row outside the chosen order gives -1,
    // which the caller has to test.
    const TArrayOfScoreboard& byRank = ReplayState.Replaying ? ReplayState.Scoreboards[0] : Scoreboards[0];
    const TArrayOfScoreboard& byTrack = ReplayState.Replaying ? ReplayState.Scoreboards[8] : Scoreboards[8];
    if (m_menu.checked(QStringLiteral("mnuTelemetryByRank")))
        return row > 0 && row < byRank.length() ? byRank[row].CompetitorIndex : -1;
    if (m_menu.checked(QStringLiteral("mnuTelemetryByTrackPosition")))
        return row >= 0 && row < byTrack.length() ? byTrack[row].CompetitorIndex : -1;
    // Neither order checked: the car the row shows.
    return RowCar(row);
}

void TfrmTelemetryTable::sgdTelemetryDblClick()
{
    if (ActiveCol < 0)
        return;
    const QString title = sgdTelemetry->cells(ActiveCol, 0);
    // Restarts the sample counting of all live cars. It needs no row, so it comes before the test
    // for a car.
    if (title == QLatin1String("Freq.")) {
        for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
            LiveCompetitors[i].Telemetry.SampleCount = 0;
            LiveCompetitors[i].Telemetry.CountStart = 0;
        }
        return;
    }
    // The index comes from the displayed order but is used on the live cars, so it is checked
    // against the live array's length.
    const int32_t index = RowCompetitorIndex(ActiveRow);
    if (index < 0 || index >= LiveCompetitors.length())
        return;
    if (title == QLatin1String("Lat") || title == QLatin1String("Long")) {
        const bool lat = title == QLatin1String("Lat");
        const TTelemetryData& s = std::as_const(LiveCompetitors)[index].Telemetry;
        const QString value = popups::GeneralText(lat ? s.GPSLatitude : s.GPSLongitude);
        QApplication::clipboard()->setText(value);
        lv::ShowMessage((lat ? QStringLiteral("Copied Latitude: ") : QStringLiteral("Copied Longitude: ")) + value
                        + QStringLiteral(" to the clipboard."));
    } else if (title == QLatin1String("Car")) {
        TCompetitorInfo& c = LiveCompetitors[index];
        setWindowTitle(QStringLiteral("Change Car Color"));
        const std::optional<TColor> fill = popups::AskColor(this, TColor(c.CarColor));
        // Cancelling the first dialog leaves the car unchanged and skips the outline prompt.
        if (!fill)
            return;
        c.CarColor = int32_t(*fill);
        setWindowTitle(QStringLiteral("Change Outline Color"));
        // Cancelling the second dialog keeps the old outline, while the new fill colour is still
        // saved below.
        if (const std::optional<TColor> pen = popups::AskColor(this, TColor(c.PenColor)))
            c.PenColor = int32_t(*pen);
        SaveCarColors(c);
    }
}

// ---- window events ---------------------------------------------------------------------------

bool TfrmTelemetryTable::eventFilter(QObject* watched, QEvent* event)
{
    // An event filter runs before the viewport handles the event, so the delegate finds fresh
    // options for this paint. Returning the base result lets the painting go on.
    if (watched == sgdTelemetry->viewport() && event->type() == QEvent::Paint)
        PaintOptions = options();
    return QWidget::eventFilter(watched, event);
}

void TfrmTelemetryTable::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event can reach a table docked on a page that is not in front, and then there is
    // nothing to prepare yet.
    if (parentWidget() && !pageChainShown())
        return;
    if (Shell()) {
        // Takes over the main window's background colour, read again at each show so that a change
        // there is picked up.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Shell()->Window()->palette().color(QPalette::Window));
        setPalette(pal);
    }
    updateTelemetryTitles();
    followEnabled();
    // Bounds are recorded only while floating, because a docked widget's geometry is relative to
    // its parent. Undock uses them to put the window back, and the resize and move handlers keep
    // them current.
    if (!parentWidget())
        WindowPosition = lv::normalBounds(this);
}

void TfrmTelemetryTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!parentWidget())
        WindowPosition = lv::normalBounds(this);
}

void TfrmTelemetryTable::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!parentWidget())
        WindowPosition = lv::normalBounds(this);
}

void TfrmTelemetryTable::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Gives the focus back to the main window, unless that is itself no longer visible.
    if (Shell() && Shell()->Window()->isVisible())
        Shell()->Window()->setFocus(Qt::ActiveWindowFocusReason);
}

// Tells the program how to create the table at startup and how to load and save it with a layout,
// then registers the gauge windows.
void RegisterTelemetryWindows()
{
    // The creator makes the form without a parent, so it starts floating until its settings dock
    // it.
    SetStartupWindowCreate("frmTelemetryTable", [] {
        frmTelemetryTable = new TfrmTelemetryTable();
        return static_cast<QWidget*>(frmTelemetryTable.data());
    });
    // This amends a kind that must already be registered under this name; if there is none, the
    // load and save functions are not installed.
    if (const TWindowKind* existing = FindWindowKind(QStringLiteral("frmTelemetryTable"))) {
        // Works on a copy so that the other fields of the kind are kept when it is registered
        // again.
        TWindowKind kind = *existing;
        kind.LoadSettings = [](QWidget* w, const QString& file, const QString&) {
            if (auto* t = qobject_cast<TfrmTelemetryTable*>(w))
                t->LoadSettings(file);
        };
        // The layout templates keep the table with them.
        kind.SaveSettings = [](QWidget* w, const QString& file, const QString&) {
            if (auto* t = qobject_cast<TfrmTelemetryTable*>(w))
                t->SaveSettings(file);
        };
        RegisterWindowKind(std::move(kind));
    }
    RegisterTelemDisplays();
}
