/*
 * Shows the session's flag times in a grid, in a window that floats or docks and has a menu for
 * printing, exporting, copying and arranging columns. FormShow binds the model to the current
 * table and reads it at once, while draw rereads only what changed and may wait for queued writes.
 * Each cell is drawn through flagTimesCellStyle, which joins the text from FlagTimesCellText with
 * the colour from FlagTimesRowColor. A parent widget means docked throughout, and WindowPosition
 * remembers the last floating place. Settings go to the program's ini file, the column layout to a
 * file of its own.
 */
#include "popups/FlagTimes.h"

#include "shell/ProgramOptions.h"
#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "platform/Database.h"
#include "shell/CellPainter.h"
#include "shell/PopupSupport.h"
#include "util/IniFile.h"
#include "util/DateTime.h"
#include "util/TimeFormat.h"
#include "util/ui/DatasetModel.h"
#include "util/ui/FormState.h"
#include "util/ui/GridExport.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/FittedText.h"
#include "platform/ui/WindowHelpers.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Becomes null by itself when the window is destroyed, for instance with the page it is docked in.
QPointer<TfrmFlagTimes> frmFlagTimes;

namespace {

// Serves both as the window's object name and as the ini section read and written below; changing
// it would orphan the place, font and docking users have stored.
const QString kSection = QStringLiteral("frmFlagTimes");

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmMenu", "", K::Popup, false, "", "", ""},
    {"", "mnuRefresh", "Refresh", K::Command, false, "", "F5", "FormShow"},
    {"", "mnuPrint", "Print", K::Command, false, "", "Ctrl+P", "Print"},
    {"", "mnuSaveCSV", "Save CSV", K::Command, false, "", "Ctrl+S", "SaveCSV"},
    {"", "mnuCopyToClipboard", "Copy To Clipboard", K::Command, false, "", "Ctrl+C", "CopyToClipboard"},
    {"", "mnuCopyImageToClipboard", "Copy Image To Clipboard", K::Command, false, "", "Shift+Ctrl+C", "CopyImageToClipboard"},
    {"", "mnuClose", "Close", K::Command, false, "", "Shift+F2", "Close"},
    {"", "N2", "", K::Separator, false, "", "", ""},
    {"", "mnuHideColumn", "Hide Column", K::Command, false, "", "", "HideColumn"},
    {"", "mnuResetColumns", "Reset Columns", K::Command, false, "", "", "ResetColumns"},
    {"", "mnuSavelayout", "Save layout", K::Command, false, "", "", "SaveLayout"},
    {"", "mnuLoadLayout", "Load Layout", K::Command, false, "", "", "LoadLayout"},
    {"", "mnuSetFont", "Set Font", K::Command, false, "", "", "SetFont"},
};
// clang-format on

double asSeconds(const QVariant& v)
{
    return v.toDouble();
}

// A cell over the grid's own drawing: a row of a known flag in its colour,
// any other row in the grid's background; a record without a track status
// and a cell outside the view keep the grid's drawing alone.
TCellStyle flagTimesCellStyle(const lv::DatasetModel* data, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    TCellStyle st;
    st.Drawn = false;
    // Looked up in the model, not among the visible columns, so hiding the TrackStatus column does
    // not take the colours away.
    const int status = data->fieldIndex(QStringLiteral("TrackStatus"));
    if (data->rowCount() == 0 || status < 0 || index.column() >= data->fieldCount())
        return st;
    const QVariant& trackStatus = data->rawValue(index.row(), status);
    if (!trackStatus.isValid())
        return st;
    const QRect r = option.rect;
    if (!lv::cellTextShown(r))
        return st;
    // This replaces the whole style, so the brush and font colour have to be set after it.
    st = FlagTimesCellText(data->fieldName(index.column()), data->fieldKind(index.column()),
                           data->rawValue(index.row(), index.column()), LiveSessionInfo.TimeResolution);
    // A known flag keeps its colour even in a selected row; the highlight shows only in rows
    // without one.
    const std::optional<TColor> flag = FlagTimesRowColor(trackStatus);
    st.Brush = flag ? *flag
                    : popups::FromQColor(option.state & QStyle::State_Selected ? option.palette.highlight().color()
                                                                              : option.palette.base().color());
    // Chosen against the final brush, so that black text gives way where the background, such as a
    // dark highlight, would swallow it.
    st.FontColor = ContrastTextColor(st.Brush, clBlack);
    return st;
}

} // namespace

// Compares the whole text without regard to case: "yellow" and "Y" both give clYellow, while
// "Yellow flag" gives nothing. An empty result leaves the background to the caller.
std::optional<TColor> FlagTimesRowColor(const QVariant& trackStatus)
{
    if (!trackStatus.isValid())
        return std::nullopt;
    const QString s = trackStatus.toString().toUpper();
    if (s == QLatin1String("GREEN") || s == QLatin1String("G"))
        return clLime;
    if (s == QLatin1String("YELLOW") || s == QLatin1String("Y"))
        return clYellow;
    if (s == QLatin1String("RED") || s == QLatin1String("R"))
        return clRed;
    return std::nullopt;
}

// Chooses the format by the field's kind first and by its name second, because the same kind holds
// plain numbers in one column and times in another.
TCellStyle FlagTimesCellText(const QString& field, lv::FieldKind kind, const QVariant& value, int32_t timeResolution)
{
    TCellStyle cell;
    cell.Align = TCellAlign::Center;
    // Case matters here, and "ElapsedTime" matches as well. That is why the integer branch tests
    // for that name first: its value is taken as seconds, without the division by the resolution.
    const bool timeName = field.contains(QLatin1String("Time"));
    switch (kind) {
    case lv::FieldKind::String:
        cell.Text = value.isValid() ? value.toString() : QStringLiteral(" ");
        break;
    case lv::FieldKind::Integer:
        if (field == QLatin1String("ElapsedTime")) {
            cell.Text = FormatColumnTime(0, asSeconds(value));
        } else if (timeName) {
            // Ticks of the session's time unit; a session without one counts milliseconds.
            const int32_t resolution = timeResolution > 0 ? timeResolution : 1;
            // The resolution is the number of ticks in a millisecond: 900000 ticks at 10 give
            // 900000 / 1000 / 10 = 90 seconds, and 90000 ticks at 1 give the same. A null value
            // counts as 0.
            cell.Text = FormatColumnTime(0, value.toDouble() / 1000.0 / resolution);
        } else {
            cell.Text = value.isValid() ? value.toString() : QString();
        }
        break;
    case lv::FieldKind::Float: {
        cell.Align = TCellAlign::Right;
        const double v = value.toDouble();
        // Null and zero both leave the cell empty, unlike the integer branch, which formats a zero
        // time.
        if (!value.isValid() || v == 0)
            break;
        // Float times are already seconds, so the resolution plays no part. "Duration" is named by
        // itself because it does not contain "Time".
        if (field == QLatin1String("ElapsedTime") || field == QLatin1String("Duration") || timeName)
            cell.Text = FormatColumnTime(0, v);
        else
            cell.Text = popups::FixedText(v, 3);
        break;
    }
    case lv::FieldKind::DateTime:
        cell.Text = value.isValid() ? DateTimeToQDateTime(value.toDouble()).toString(QStringLiteral("M/d/yyyy h:mm:ss AP"))
                                    : QString();
        break;
    case lv::FieldKind::Other:
        // Leaves the text to the grid's own drawing; flagTimesCellStyle still sets the colours
        // afterwards.
        cell.Drawn = false;
        break;
    }
    return cell;
}

TfrmFlagTimes::TfrmFlagTimes(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Flag Times"));
    // Marking starts the record of normal bounds that the move and resize events and writePlace
    // read, so it comes before the first size is given.
    lv::markAsForm(this);
    lv::resizeWindow(this, QSize(640, 300));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dbgResults = new lv::DataGrid(this);
    dbgResults->setObjectName(QStringLiteral("dbgResults"));
    DataSource = new lv::DatasetModel(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    dbgResults->setDataModel(DataSource);
    // The lambda keeps a copy of the model's pointer, so DataSource must stay the same object for
    // as long as the grid draws through this delegate.
    dbgResults->setItemDelegate(new TCellStyleDelegate(
        dbgResults,
        [data = DataSource](const QStyleOptionViewItem& option, const QModelIndex& index) {
            return flagTimesCellStyle(data, option, index);
        },
        true));
    layout->addWidget(dbgResults);

    m_menu.build(this, kMenu);
    ppmMenu = m_menu.menu("ppmMenu");
    ppmMenu->setProperty("PopupComponent", QVariant::fromValue<QWidget*>(dbgResults));
    using C = TMenuTable::TCommand;
    // The keys are the handler names in the last column of kMenu; a name changed in one place has
    // to change in the other.
    m_menu.connectCommands({
        {QStringLiteral("FormShow"), C([this](QAction*) { FormShow(); })},
        {QStringLiteral("Print"), C([this](QAction*) { Print(); })},
        {QStringLiteral("SaveCSV"), C([this](QAction*) { SaveCSV(); })},
        {QStringLiteral("CopyToClipboard"), C([this](QAction*) { CopyToClipboard(); })},
        {QStringLiteral("CopyImageToClipboard"), C([this](QAction*) { CopyImageToClipboard(); })},
        {QStringLiteral("Close"), C([this](QAction*) { Close(); })},
        {QStringLiteral("HideColumn"), C([this](QAction*) { HideColumn(); })},
        {QStringLiteral("ResetColumns"), C([this](QAction*) { ResetColumns(true); })},
        {QStringLiteral("SaveLayout"), C([this](QAction*) { SaveLayout(); })},
        {QStringLiteral("LoadLayout"), C([this](QAction*) { LoadLayout(); })},
        {QStringLiteral("SetFont"), C([this](QAction*) { SetFont(); })},
    });
    mnuRefresh = m_menu.item("mnuRefresh");
    mnuPrint = m_menu.item("mnuPrint");
    mnuSaveCSV = m_menu.item("mnuSaveCSV");
    mnuCopyToClipboard = m_menu.item("mnuCopyToClipboard");
    mnuCopyImageToClipboard = m_menu.item("mnuCopyImageToClipboard");
    mnuClose = m_menu.item("mnuClose");
    mnuHideColumn = m_menu.item("mnuHideColumn");
    mnuResetColumns = m_menu.item("mnuResetColumns");
    mnuSavelayout = m_menu.item("mnuSavelayout");
    mnuLoadLayout = m_menu.item("mnuLoadLayout");
    mnuSetFont = m_menu.item("mnuSetFont");
    // Stays disabled until setActiveCol sees a right click on a column.
    mnuHideColumn->setEnabled(false);

    popups::PopUpMenuOnGrid(dbgResults, ppmMenu);
    dbgResults->viewport()->installEventFilter(this);
    dbgResults->horizontalHeader()->installEventFilter(this);
    dbgResults->verticalHeader()->installEventFilter(this);

    FontDialogFont = dbgResults->font();
    bindTable();
    // Nothing may read through a connection whose file is closed: the grid
    // lets go at once, and reads the next file once it is open.
    m_releaseId = AddSessionFileRelease([this](bool sessionCloses) {
        if (!sessionCloses)
            return;
        DataSource->clearSource();
        // Runs when control is back in the event loop, after the file change now under way. With
        // the window as its context it is dropped if the window is destroyed first. A hidden
        // window needs no reading here, as showEvent does it.
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                FormShow();
        });
    });
    // Floating, it takes other windows dropped on it while docking is unlocked.
    lv::makeFloatingDockSite(this);
    // Comes last because it may dock or show the window, and a showing runs FormShow, which needs
    // the grid and model in place.
    LoadSettings();
}

void TfrmFlagTimes::draw(const TDisplayView&)
{
    // The model has no database after a session's file was released, or when no table was there
    // yet; this picks up the table as soon as there is one.
    if (!DataSource->database())
        bindTable();
    readTable();
}

void TfrmFlagTimes::readTable()
{
    // The read would wait on the interface thread for every row the writer
    // has queued (for its commit, when the disk is slow): it waits for the
    // queue to empty instead, up to a limit that keeps the table current.
    lv::Database* db = DataSource->database();
    // An invalid m_putOff means that no wait is running. Otherwise it counts from the first
    // put-off, not the latest, so the limit covers the whole wait.
    if (db && db->writesQueued() && (!m_putOff.isValid() || m_putOff.elapsed() < kLongestPutOffMs)) {
        if (!m_putOff.isValid())
            m_putOff.start();
        if (!m_retry) {
            m_retry = new QTimer(this);
            m_retry->setSingleShot(true);
            m_retry->setInterval(kRetryMs);
            connect(m_retry, &QTimer::timeout, this, [this] {
                // A hidden window gives up the wait. If the old start were kept, the next wait
                // after a showing would find its limit already used up.
                if (isVisible())
                    readTable();
                else
                    m_putOff.invalidate();
            });
        }
        // Each call starts the one-shot timer over. Frequent calls can push it back again and
        // again, but they cannot hold off the read for good, since each also checks the elapsed
        // time against the limit.
        m_retry->start();
        return;
    }
    // Ends the wait before reading, so that the next queue gets the full limit, and stops the
    // pending retry, which would only read again.
    m_putOff.invalidate();
    if (m_retry)
        m_retry->stop();
    DataSource->refreshIfChanged();
}

TfrmFlagTimes::~TfrmFlagTimes()
{
    // The registered callback holds a pointer to this window, so it has to go before the window
    // does, and ahead of the early return below.
    RemoveSessionFileRelease(m_releaseId);
    // Going with the program: a floating window keeps its place and size for the
    // next start, as every window of the program does. The column layout stays as
    // "Save layout" left it.
    if (parentWidget() || SettingsBaseName.isEmpty())
        return;
    lv::IniFile ini(ProgramSettingsFile());
    // Writes the place only; font and visibility stay as SaveSettings last stored them.
    writePlace(ini);
    ini.updateFile();
}

// Each branch leaves the other's keys alone: a docked window keeps its last floating Left, Top,
// Width and Height in the file, and a floating one keeps its last DockSite. Only Docked tells
// which set counts.
void TfrmFlagTimes::writePlace(lv::IniFile& ini) const
{
    if (parentWidget()) {
        ini.writeBool(kSection, QStringLiteral("Docked"), true);
        const QString site = lv::dockSiteName(this);
        // Without a site name, the one stored earlier stays.
        if (!site.isEmpty())
            ini.writeString(kSection, QStringLiteral("DockSite"), site);
        ini.writeString(kSection, QStringLiteral("DockParentClass"), lv::dockParentClass(this));
    } else {
        ini.writeBool(kSection, QStringLiteral("Docked"), false);
        // The normal bounds, not the current ones, so that a maximised or minimised window does
        // not store that size as its own.
        const QRect r = lv::normalBounds(this);
        ini.writeInteger(kSection, QStringLiteral("Left"), r.x());
        ini.writeInteger(kSection, QStringLiteral("Top"), r.y());
        ini.writeInteger(kSection, QStringLiteral("Width"), r.width());
        ini.writeInteger(kSection, QStringLiteral("Height"), r.height());
    }
}

// Takes the database, name and schema afresh from the shared table object at each call, since
// another session may bring others. Without an open table the model is emptied and does not go on
// pointing at an old connection.
void TfrmFlagTimes::bindTable()
{
    if (tblFlagTimes && tblFlagTimes->database())
        DataSource->setTable(tblFlagTimes->database(), tblFlagTimes->tableName(), QStringLiteral("TOD"),
                             tblFlagTimes->schema());
    else
        DataSource->clearSource();
}

// The full reload, behind each showing, the Refresh command and a change of font. It binds before
// it reads, so the rows come from the current table, and it does not wait for queued writes as
// readTable does.
void TfrmFlagTimes::FormShow()
{
    bindTable();
    DataSource->refresh();
    dbgResults->viewport()->update();
}

void TfrmFlagTimes::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TfrmFlagTimes::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Recorded only while floating. A docked form's bounds say nothing about the screen, and
    // Undock needs the last floating place.
    if (!parentWidget())
        WindowPosition = lv::normalBounds(this);
}

void TfrmFlagTimes::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (!parentWidget())
        WindowPosition = lv::normalBounds(this);
}

// Changes the remembered font together with the window's, grid's and header's, so that the next
// font dialog and the widths measured in ResetColumns match what is drawn.
void TfrmFlagTimes::applyFont(const QFont& font)
{
    FontDialogFont = font;
    setFont(font);
    dbgResults->setFont(font);
    dbgResults->horizontalHeader()->setFont(font);
}

QString TfrmFlagTimes::GridLayoutFile()
{
    return QFileInfo(ProgramSettingsFile()).absolutePath() + QStringLiteral("/FlagTimes.dbg");
}

// Applies the font first, then the form state, then docking or floating, and brings the window
// back onto the desktop at the end, when its place is known. An empty name means the program's own
// settings file, and missing keys keep the present values.
void TfrmFlagTimes::LoadSettings(const QString& fileName)
{
    lv::IniFile ini(fileName.isEmpty() ? ProgramSettingsFile() : fileName);
    QFont f = FontDialogFont;
    f.setFamily(ini.readString(kSection, QStringLiteral("Font"), f.family()));
    const int size = ini.readInteger(kSection, QStringLiteral("FontSize"), f.pointSize());
    // A font sized in pixels reports a point size of -1, which must not be set as a size.
    if (size > 0)
        f.setPointSize(size);
    applyFont(f);
    lv::LoadFormState(this, ini);
    if (ini.readBool(kSection, QStringLiteral("Docked"), false)) {
        popups::DockPopup(this, ini.readString(kSection, QStringLiteral("DockSite")));
    } else {
        // Reached when the window is docked but the file wants it floating. WindowPosition has to
        // be filled before Undock, which floats the window there. Width and height are at least
        // 50, so a stored width of 20 becomes 50; without both Left and Top the earlier floating
        // place is used.
        if (parentWidget()) {
            // Floated at the place the file holds, not where it last floated in this run:
            // the form state above was read while docked, into no window.
            if (ini.valueExists(kSection, QStringLiteral("Left")) && ini.valueExists(kSection, QStringLiteral("Top")))
                WindowPosition = QRect(ini.readInteger(kSection, QStringLiteral("Left"), 0), ini.readInteger(kSection, QStringLiteral("Top"), 0),
                                       std::max(ini.readInteger(kSection, QStringLiteral("Width"), width()), 50),
                                       std::max(ini.readInteger(kSection, QStringLiteral("Height"), height()), 50));
            Undock();
        }
        // Showing the window here runs showEvent, and with it a full read of the table.
        setVisible(ini.readBool(kSection, QStringLiteral("Visible"), false));
    }
    lv::KeepFormOnDesktop(this);
}

void TfrmFlagTimes::SaveSettings(const QString& fileName)
{
    const QString file = fileName.isEmpty() ? ProgramSettingsFile() : fileName;
    lv::IniFile ini(file);
    writePlace(ini);
    ini.writeBool(kSection, QStringLiteral("Visible"), isVisible());
    ini.writeString(kSection, QStringLiteral("Font"), font().family());
    ini.writeInteger(kSection, QStringLiteral("FontSize"), font().pointSize());
    // The form state keeps its grid's file in the current folder: the settings folder.
    QDir::setCurrent(QFileInfo(SettingsBaseName).absolutePath());
    lv::SaveFormState(this, ini);
    // With two columns or fewer the stored layout is left as it is, so a grid with hardly anything
    // in it does not overwrite one the user arranged. A failed write is only logged, and the
    // caller does not hear of it.
    if (DataSource->columnCount() > 2) {
        QString error;
        if (!dbgResults->saveColumnLayout(QFileInfo(file).absolutePath() + QStringLiteral("/FlagTimes.dbg"), &error))
            ErrorLog.writeLine(QStringLiteral("FlagTimes.dbg: ") + error);
    }
}

void TfrmFlagTimes::Undock()
{
    // A place of no width or height is passed as null, which leaves the choice to floatForm.
    lv::floatForm(this, WindowPosition.isValid() ? &WindowPosition : nullptr);
}

void TfrmFlagTimes::LoadLayout()
{
    // Looked for and read beside the settings file, where the save writes it; an unreadable file is ignored.
    const QString file = GridLayoutFile();
    if (QFileInfo::exists(file))
        dbgResults->loadColumnLayout(file);
}

// Gives each column a width measured in the current font, undoes any hiding but that of the two
// key columns, and saves the result. From the menu it reloads first, so the columns are those of
// the current table.
void TfrmFlagTimes::ResetColumns(bool fromMenu)
{
    if (fromMenu)
        FormShow();
    dbgResults->resetColumns();
    applyFont(FontDialogFont);
    const QFontMetrics fm(FontDialogFont);
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        const QString name = dbgResults->displayLabel(c);
        // A shown column fits its widest value (a four-digit year in TOD) and its title.
        const auto fit = [&fm, &name](const QString& sample) {
            // The wider of sample and title counts, plus 10 pixels: a sample of 70 under a title
            // of 90 gives 100.
            return std::max(fm.horizontalAdvance(sample), fm.horizontalAdvance(name)) + 10;
        };
        int width = 0;
        if (name == QLatin1String("TOD"))
            width = fit(QStringLiteral("mm/dd/yyyy hh:mm:ss AM"));
        else if (name == QLatin1String("ElapsedTime"))
            width = fit(QStringLiteral("00:00:00.000"));
        else if (name == QLatin1String("IDX") || name == QLatin1String("SessionCode"))
            width = 0;
        else if (name == QLatin1String("Comment"))
            width = fit(QString(25, QLatin1Char('X')));
        else
            width = fit(QStringLiteral("000.0000"));
        // Zero stands for hidden. Only IDX and SessionCode get it, since a fitted width is at
        // least 10.
        if (width == 0) {
            dbgResults->setColumnHidden(c, true);
        } else {
            // Needed for columns the user took away with Hide Column; a width alone would not
            // bring them back.
            dbgResults->setColumnHidden(c, false);
            dbgResults->setColumnWidth(c, width);
        }
    }
    // Saves all settings and not just the layout, so the window's present place, font and
    // visibility are stored too.
    SaveSettings();
}

void TfrmFlagTimes::setActiveCol(int logicalColumn, Qt::MouseButton button)
{
    // Clears the earlier choice on every press, so a left click, or a right click beside the
    // columns, leaves Hide Column disabled instead of aimed at an old column.
    mnuHideColumn->setEnabled(false);
    ActiveCol = -1;
    if (button == Qt::RightButton && logicalColumn >= 0 && logicalColumn < DataSource->columnCount()) {
        ActiveCol = logicalColumn;
        mnuHideColumn->setEnabled(true);
    }
}

bool TfrmFlagTimes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        setActiveCol(popups::PressedColumn(dbgResults, watched, *me), me->button());
    }
    // The press is only noted, never swallowed, so the grid still handles it and selects as usual.
    return QWidget::eventFilter(watched, event);
}

// Saves nothing: the hidden column reaches the layout file when SaveSettings next runs.
void TfrmFlagTimes::HideColumn()
{
    if (ActiveCol >= 0)
        dbgResults->setColumnHidden(ActiveCol, true);
}

void TfrmFlagTimes::SetFont()
{
    // An empty answer from the dialog leaves font and table untouched.
    if (const std::optional<QFont> f = popups::AskFont(this, FontDialogFont)) {
        applyFont(*f);
        FormShow();
    }
}

void TfrmFlagTimes::SaveCSV()
{
    popups::SaveTableCsv(this, DataSource, QStringLiteral("Save CSV"), QStringLiteral("CSV (*.csv);;All Files (*)"));
}

void TfrmFlagTimes::PrintTo(QPainter& painter)
{
    popups::PrintGridWindow(painter, this, dbgResults);
}

void TfrmFlagTimes::Print()
{
    popups::PrintWithDialog(this, dbgResults);
}

void TfrmFlagTimes::CopyToClipboard()
{
    lv::CopyDBGridToClipboard(dbgResults, ShowMinutes, LiveSessionInfo.NullTime);
}

void TfrmFlagTimes::CopyImageToClipboard()
{
    lv::CopyObjectImageToClipboard(mnuCopyImageToClipboard);
}

// Hides the window and keeps the object, so frmFlagTimes stays valid and the menu command can show
// it again. A docked form ignores the command.
void TfrmFlagTimes::Close()
{
    if (!parentWidget())
        hide();
}

void RegisterFlagTimesWindow()
{
    SetStartupWindowCreate("frmFlagTimes", [] {
        frmFlagTimes = new TfrmFlagTimes();
        return static_cast<QWidget*>(frmFlagTimes.data());
    });
    // The lambda reads frmFlagTimes when the command runs, so it finds a window created after this
    // registration.
    SetWindowCommand(QStringLiteral("mnuFlagTimes"), [] {
        if (Shell())
            Shell()->TogglePopupForm(frmFlagTimes);
    });
}
