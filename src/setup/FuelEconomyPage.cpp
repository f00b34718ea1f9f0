/*
 * Builds the setup page for fuel economy and pit stops: entry fields on top, a table of cars
 * below. Finishing a fuel field sends all fuel texts to ConvertFuelEconomy, writes its results
 * back to the session and the boxes, and on completion saves the whole page. Saving checks every
 * input first, then updates LiveSessionInfo, LiveCompetitors and FuelEconomy.ini. The Calc button
 * runs a separate pit-window calculation over the same boxes. The live data and the ini hold mpg,
 * gallons and miles; a metric session is converted when the table is filled and when the page is
 * saved.
 */
#include "setup/FuelEconomyPage.h"


#include "model/FuelPlan.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "setup/SetupHost.h"
#include "setup/SetupValues.h"
#include "setup/SetupWindow.h"
#include "shell/Shell.h"
#include "util/IniFile.h"
#include "util/IniWriteBehind.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmPitStops", "", K::Popup, false, "", "", ""},
    {"", "LinkToSpreadsheet", "Link to Spreadsheet", K::Command, false, "", "", ""},
    {"", "ImportFuelEconomy", "Import Fuel Economy (CSV)", K::Command, false, "", "", "ImportFuelEconomy"},
    {"", "ExportFuelEconomy", "Export Fuel Economy (CSV)", K::Command, false, "", "", "ExportFuelEconomy"},
};
// clang-format on

const QString kFuelFilter = QStringLiteral("CSV Files (*.csv *.txt);;All Files (*.*)");
// Section for the values common to all cars; each car has its own section, named by
// FuelEconomyCarSection.
const QString kCommon = QStringLiteral("FuelEconomy");
constexpr TColor kBtnFace = 0xF0F0F0;

bool parseNumber(const QString& text, double& value)
{
    return TryParseDouble(QStringView(text).trimmed(), value);
}

// Paints a cell's own look over the table's drawing.
class TFuelCellDelegate : public QStyledItemDelegate {
public:
    TFuelCellDelegate(TFuelEconomyPage& page) : QStyledItemDelegate(&page), m_page(page) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base class draws first, so cells without a look of their own keep the normal table
        // drawing.
        QStyledItemDelegate::paint(painter, option, index);
        // Model rows leave out the title row, while the grid's cells count it as row 0. Model row
        // 0 is therefore grid row 1, the first car.
        const auto look = m_page.CellLook(index.column(), index.row() + 1);
        if (!look)
            return;
        painter->save();
        // The filled rectangle covers the text the base class has just drawn, which is why the
        // text is drawn again afterwards in the look's font colour.
        painter->setBrush(popups::ToQColor(look->Brush));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->setPen(popups::ToQColor(look->Font));
        painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data().toString().trimmed());
        painter->restore();
    }

private:
    // The page is also the delegate's QObject parent, so it owns the delegate that refers to it.
    TFuelEconomyPage& m_page;
};

} // namespace

// Gives the two economy columns different titles for export. In the table both carry the same unit
// caption, so the first one found becomes green and the second yellow: Car,CLS,(mpg),(mpg) turns
// into Car,CLS,GREEN(MPG),YELLOW(MPG). These are titles ApplyFuelEconomyCsv knows once it has
// upper-cased the header, and they tell it the unit.
QString FuelCsvHeader(const QStringList& titles, bool metric)
{
    QString header = titles.join(u',');
    const QString unit = metric ? QStringLiteral("(L/100Km)") : QStringLiteral("(mpg)");
    const QString green = metric ? QStringLiteral("Green(L/100KM)") : QStringLiteral("GREEN(MPG)");
    const QString yellow = metric ? QStringLiteral("Yellow(L/100KM)") : QStringLiteral("YELLOW(MPG)");
    qsizetype at = header.indexOf(unit);
    if (at >= 0)
        header.replace(at, unit.size(), green);
    // The same search now finds the second caption, because it is case-sensitive and the title
    // just put in has a capital M where the caption has a small one. Changing the spelling of
    // either would make this hit the green title again.
    at = header.indexOf(unit);
    if (at >= 0)
        header.replace(at, unit.size(), yellow);
    return header;
}

// The entry fields are built before the table so that they stand above it in the layout, and the
// buttons come last. Signals are connected once the widgets they use exist.
TFuelEconomyPage::TFuelEconomyPage(TfrmSetup& setup) : m_setup(setup)
{
    setObjectName(QStringLiteral("grpFuelEconomy"));
    auto* layout = new QVBoxLayout(this);
    buildPitStopFields(layout);

    // The size here is only a start; FillTable sets the titles and makes one row per live car
    // below them.
    sgdFuelEconomy = new lv::StringGrid(4, 20, this);
    sgdFuelEconomy->setObjectName(QStringLiteral("sgdFuelEconomy"));
    sgdFuelEconomy->setEditable(true);
    sgdFuelEconomy->setItemDelegate(new TFuelCellDelegate(*this));
    sgdFuelEconomy->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(sgdFuelEconomy);

    auto* buttons = new QHBoxLayout;
    btnSave = new QPushButton(QStringLiteral("Save"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(QStringLiteral("Apply and Save Fuel Economy changes."));
    btnReset = new QPushButton(QStringLiteral("Reset"));
    btnReset->setObjectName(QStringLiteral("btnReset"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnReset);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_menu.build(this, kMenu);
    QMenu* menu = m_menu.menu("ppmPitStops");
    using C = TMenuTable::TCommand;
    m_menu.connectCommands({
        {QStringLiteral("ImportFuelEconomy"), C([this](QAction*) { ImportFuelEconomy(); })},
        {QStringLiteral("ExportFuelEconomy"), C([this](QAction*) { ExportFuelEconomy(); })},
    });

    connect(btnSave, &QPushButton::clicked, this, [this] { SaveFuelEconomy(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { ResetFuelEconomy(); });
    connect(sgdFuelEconomy, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(sgdFuelEconomy->viewport()->mapToGlobal(at)); });
    // Remembers the pressed cell for setCarColor. ActiveRow counts the title row as 0, so the
    // first car is row 1 and a value of 0 or less means no car row.
    connect(sgdFuelEconomy, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        ActiveCol = index.column();
        ActiveRow = index.row() + 1;
    });
    // A double click on a car or a class is its command; elsewhere it opens the cell's editor.
    sgdFuelEconomy->viewport()->installEventFilter(this);
}

// ProgramFolder is joined without a separator, so it has to end with one.
QString TFuelEconomyPage::FuelFile()
{
    return ProgramFolder + QStringLiteral("FuelEconomy.ini");
}

// The other columns are reached from this one by offset: c + 2 is green and c + 3 is yellow.
// Callers have to handle -1, the answer when no title reads Car in whatever case.
int TFuelEconomyPage::CarColumn() const
{
    for (int c = 0; c < sgdFuelEconomy->colCount(); ++c) {
        if (sgdFuelEconomy->cells(c, 0).compare(QLatin1String("Car"), Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

// Needs the exact title, unlike CarColumn. It can't tell green from yellow, since both columns
// carry the same unit caption and the first would be returned; use the offsets from CarColumn for
// those.
int TFuelEconomyPage::ColumnTitled(const QString& title) const
{
    for (int c = 0; c < sgdFuelEconomy->colCount(); ++c) {
        if (sgdFuelEconomy->cells(c, 0) == title)
            return c;
    }
    return -1;
}

// Brings the table in line with LiveCompetitors without losing what the user has typed. A row is
// rewritten only when it is new or now belongs to another car, so changed economy values of a car
// that kept its row do not show up here.
void TFuelEconomyPage::FillTable()
{
    lv::StringGrid* g = sgdFuelEconomy;
    const QString unit = LiveSessionInfo.Metric ? QStringLiteral("(L/100Km)") : QStringLiteral("(mpg)");
    const int cars = LiveCompetitors.length();
    const bool titled = g->cells(0, 0) == QLatin1String("Car");
    // A shorter live list (a new session) starts the table again.
    if (!titled || g->rowCount() - 1 > cars) {
        g->setColCount(4);
        g->setRowCount(1);
    }
    g->setCells(0, 0, QStringLiteral("Car"));
    g->setCells(1, 0, QStringLiteral("CLS"));
    g->setCells(2, 0, unit);
    g->setCells(3, 0, unit);
    // Taken before the row count changes, so that added rows can be told from existing ones. With
    // 5 cars shown and 7 now live, old is 5: rows 6 and 7 are always filled, rows 1 to 5 only
    // where the car number differs.
    const int old = g->rowCount() - 1;
    g->setRowCount(cars + 1);
    for (int i = 0; i < cars; ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        const int r = i + 1;
        if (i < old && g->cells(0, r) == c.CarNumber)
            continue; // typed cells stay
        // Turns stored mpg into the unit of the title. Zero and negative values are shown as they
        // are, which also avoids dividing by zero.
        const auto shown = [](double mpg) {
            return lv::IniFile::formatFloat(LiveSessionInfo.Metric && mpg > 0 ? MpgLitresFactor / mpg : mpg);
        };
        g->setCells(0, r, c.CarNumber);
        g->setCells(1, r, c.ClassName);
        g->setCells(2, r, shown(c.FuelEconomyGreen));
        g->setCells(3, r, shown(c.FuelEconomyYellow));
    }
}

// Works in two phases: every box and cell is read into locals, and only when all are valid are the
// session, the cars and the ini changed. Keep new checks in the first phase. Runs from the Save
// button and also from validateField after each completed conversion.
void TFuelEconomyPage::SaveFuelEconomy()
{
    // A cell still being typed into counts as typed.
    sgdFuelEconomy->commitEditor();
    TSessionInfo& s = LiveSessionInfo;
    const bool metric = s.Metric;
    // Returns nothing, so a failed check can report and leave the method in one statement.
    const auto bad = [this](const QString& what, const QString& text) {
        lv::ShowMessage(QStringLiteral("Fuel economy not saved: %1 \"%2\" is not valid.").arg(what, text),
                        lv::MessageKind::Warning, this);
    };
    // Everything is read and checked first, so a bad value changes nothing.
    bool ok = false;
    const int32_t pitMs = ParseTimeTextMs(edtPitTime->text(), &ok);
    if (!ok)
        return bad(QStringLiteral("Pit Time"), edtPitTime->text());
    double green = 0, yellow = 0, capacity = 0, track = 0;
    const std::pair<QLineEdit*, double*> numbers[] = {
        {edtFuelEconomy_G, &green}, {edtFuelEconomy_Y, &yellow}, {edtCapacity, &capacity},
        {edtFuelEconomyTrackLength, &track}};
    // Must stay in the same order as numbers, since the index of a failed box picks the name for
    // the message.
    const QString names[] = {QStringLiteral("Green"), QStringLiteral("Yellow"), QStringLiteral("Capacity"),
                             QStringLiteral("Track Length")};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        if (!parseNumber(numbers[i].first->text(), *numbers[i].second))
            return bad(names[i], numbers[i].first->text());
    }
    // Litres per 100 km of 0 would be an endless mpg.
    if (metric && !(green > 0))
        return bad(names[0], edtFuelEconomy_G->text());
    if (metric && !(yellow > 0))
        return bad(names[1], edtFuelEconomy_Y->text());
    int32_t finish = 0, pace = 0;
    if (!TryParseInt32(edtTotalLaps->text().trimmed(), finish))
        return bad(QStringLiteral("Race Laps"), edtTotalLaps->text());
    if (!TryParseInt32(edtPaceLaps->text().trimmed(), pace))
        return bad(QStringLiteral("Pace Laps"), edtPaceLaps->text());
    const double duration = ParseTimeText(edtRaceDuration->text(), &ok);
    if (!ok)
        return bad(QStringLiteral("Duration"), edtRaceDuration->text());
    // Multiplied in 64 bits because the product can pass the 32-bit range. At 10,000 ticks per
    // millisecond, 45,000 ms gives 450,000,000 and fits, while 300,000 ms gives 3,000,000,000 and
    // is refused as above 2,147,483,647.
    const int64_t pitTime = int64_t(pitMs) * s.TimeResolution;
    if (pitTime < INT32_MIN || pitTime > INT32_MAX)
        return bad(QStringLiteral("Pit Time"), edtPitTime->text());

    const lv::StringGrid* g = sgdFuelEconomy;
    const int c = CarColumn();
    struct TRowValues {
        int Row;
        double Green, Yellow;
    };
    std::vector<TRowValues> rows;
    // The last test makes sure that the green and yellow columns exist before they are addressed
    // by offset. When the table can't be used, rows stays empty and only the common fields are
    // saved.
    if (!LiveCompetitors.isEmpty() && c >= 0 && g->rowCount() > 1 && c + 3 < g->colCount()) {
        for (int r = 1; r < g->rowCount(); ++r) {
            TRowValues v {r, 0, 0};
            if (!parseNumber(g->cells(c + 2, r), v.Green))
                return bad(QStringLiteral("car %1 green").arg(g->cells(c, r)), g->cells(c + 2, r));
            if (!parseNumber(g->cells(c + 3, r), v.Yellow))
                return bad(QStringLiteral("car %1 yellow").arg(g->cells(c, r)), g->cells(c + 3, r));
            rows.push_back(v);
        }
    }

    // First change to shared state. No input is refused from here on.
    PitStopTime = int32_t(pitTime);
    lv::IniFile ini(FuelFile());
    double tl = track;
    // A metric session has to be converted before writing, while US values go into the ini exactly
    // as typed. Track length and capacity are turned into miles and gallons here too, so the loop
    // over the cars below needs no further conversion for them.
    if (metric) {
        ini.writeFloat(kCommon, QStringLiteral("Green"), MpgLitresFactor / green);
        ini.writeFloat(kCommon, QStringLiteral("Yellow"), MpgLitresFactor / yellow);
        tl = track / KmPerMile;
        capacity /= LitresPerGallon;
    } else {
        ini.writeString(kCommon, QStringLiteral("Green"), edtFuelEconomy_G->text());
        ini.writeString(kCommon, QStringLiteral("Yellow"), edtFuelEconomy_Y->text());
    }
    s.TrackLength = tl;
    s.FinishAtLap = finish;
    s.PaceLaps = pace;
    s.SessionDuration = duration;
    ini.writeInteger(kCommon, QStringLiteral("PaceLaps"), pace);

    for (const TRowValues& v : rows) {
        const QString car = g->cells(c, v.Row);
        // FillTable puts car i in row i + 1, so the index is normally the row less one. If the
        // live list has changed since, the number no longer matches and the car is looked up by
        // number, or added when it is gone.
        int32_t index = v.Row - 1;
        if (index >= LiveCompetitors.length() || LiveCompetitors[index].CarNumber != car)
            index = FindOrAddCompetitor(car, -1, true);
        if (index < 0 || index >= LiveCompetitors.length())
            continue;
        TCompetitorInfo& info = LiveCompetitors[index];
        // A cell of zero or less means no value of its own, and the car takes the common field.
        // Both are in the page's unit, so the conversion follows the choice: in a metric session a
        // cell of 0 and a field of 30 give about 235.2 / 30 = 7.84 mpg. The earlier checks that
        // metric green and yellow are above zero keep this division valid.
        const auto economy = [metric](double cell, double field) {
            const double value = cell > 0 ? cell : field;
            return metric ? MpgLitresFactor / value : value;
        };
        info.FuelEconomyGreen = economy(v.Green, green);
        info.FuelEconomyYellow = economy(v.Yellow, yellow);
        info.FuelCapacity = capacity;
        ini.writeFloat(FuelEconomyCarSection(car), QStringLiteral("Green"), info.FuelEconomyGreen);
        ini.writeFloat(FuelEconomyCarSection(car), QStringLiteral("Yellow"), info.FuelEconomyYellow);
        // Stops can only be planned when both the track length and the race length are known;
        // otherwise the car keeps its earlier plan.
        if (tl > 0 && s.FinishAtLap > 0)
            info.FuelStopLaps = PlanCarFuelStops(s.FinishAtLap, s.PaceLaps, tl, info.FuelCapacity, info.FuelEconomyGreen);
        UpdateFuelSincePit(info, tl, s.PaceLaps, TFuelSinceMode::Save);
    }
    // A failed write is only reported. The session and the cars keep the new values.
    if (!ini.updateFile())
        lv::ShowMessage(QStringLiteral("Could not write %1.").arg(FuelFile()), lv::MessageKind::Error, this);
}

// Moves the stored file aside as a backup and fills the economy columns with the common green and
// yellow values. The live cars are not changed here; they take the new cells at the next save,
// which also writes the file again.
void TFuelEconomyPage::ResetFuelEconomy()
{
    // An editor left open would later write its text over the reset cell.
    sgdFuelEconomy->commitEditor();
    const QString file = FuelFile();
    // A text of the file still queued would bring it back after the reset.
    lv::flushIniWrites();
    if (QFile::exists(file)) {
        const QString backup = ProgramFolder + QStringLiteral("FuelEconomy.bak");
        // QFile::copy does not overwrite an existing file, so the earlier backup has to go first.
        // Only one backup is kept.
        QFile::remove(backup);
        QFile::copy(file, backup);
        QFile::remove(file);
    }
    const int c = CarColumn();
    // The fallback columns are what the same offsets give for c = -1: 1 and 2.
    const int green = c >= 0 ? c + 2 : 1;
    const int yellow = c >= 0 ? c + 3 : 2;
    for (int r = 1; r < sgdFuelEconomy->rowCount(); ++r) {
        sgdFuelEconomy->setCells(green, r, edtFuelEconomy_G->text());
        sgdFuelEconomy->setCells(yellow, r, edtFuelEconomy_Y->text());
    }
}

// Chooses the colours of one cell, with row 0 being the titles; nullopt leaves the table's own
// drawing. The delegate calls this for every cell it paints, so it should stay cheap and change
// nothing.
std::optional<TFuelEconomyPage::TCellLook> TFuelEconomyPage::CellLook(int col, int row) const
{
    const int c = CarColumn();
    const QString text = sgdFuelEconomy->cells(col, row).trimmed();
    if (col == c && row >= 1) {
        // The last argument is false so that painting a half-typed or unknown number does not add
        // a car to the session.
        const int32_t index = FindOrAddCompetitor(text, -1, false);
        if (index >= 0 && LiveCompetitors[index].CarColor != DefaultCarColor)
            return TCellLook {LiveCompetitors[index].CarColor, LiveCompetitors[index].PenColor};
    }
    if (row >= 1 && col == ColumnTitled(QStringLiteral("CLS"))) {
        TColor brush = GetClassColor(text);
        if (!TeamCars.isEmpty()) {
            // Commas are put around both the list and the text so that only whole entries match:
            // 12 is not found in 112,5. The position then tells the first entry from the rest.
            // With TeamCars as GTD,LMP2 the class GTD is found at 0 and gets the team colour, and
            // LMP2 at 4 gets the highlight colour.
            const qsizetype at = (u',' + TeamCars + u',').indexOf(u',' + text + u',');
            if (at == 0)
                brush = TeamCarColor; // the team colour ([Colors] TeamCar)
            else if (at > 0)
                brush = HighlightColor;
        }
        return TCellLook {brush, ContrastTextColor(brush, clBlack)};
    }
    if (c >= 0 && col == c + 2)
        return TCellLook {clLime, clBlack};
    if (c >= 0 && col == c + 3)
        return TCellLook {clYellow, clBlack};
    return std::nullopt;
}

// Acts on the cell in ActiveCol and ActiveRow, which a press or a double click has set. On a car
// it asks for the background and then the text colour; on a class it copies the common economy
// values to every row of that class. Other columns do nothing.
void TFuelEconomyPage::setCarColor()
{
    if (ActiveRow <= 0 || ActiveCol < 0)
        return;
    const QString text = sgdFuelEconomy->cells(ActiveCol, ActiveRow).trimmed();
    if (ActiveCol == ColumnTitled(QStringLiteral("Car"))) {
        const int32_t index = FindOrAddCompetitor(text, -1, false);
        if (text.isEmpty() || index < 0)
            return;
        TCompetitorInfo& car = LiveCompetitors[index];
        const std::optional<TColor> brush = popups::AskColor(this, car.CarColor);
        if (!brush)
            return;
        car.CarColor = *brush;
        // Cancelling this second box keeps the old text colour, but the background chosen before
        // stays and is saved.
        if (const std::optional<TColor> pen = popups::AskColor(this, car.PenColor))
            car.PenColor = *pen;
        SaveCarColors(car);
        // The colour is not part of any cell's text, so the table has to be told to repaint.
        sgdFuelEconomy->viewport()->update();
    } else if (ActiveCol == ColumnTitled(QStringLiteral("CLS"))) {
        const int c = CarColumn();
        if (c < 0)
            return;
        // Only the cells change here. The cars themselves get the values when the page is saved.
        for (int r = 1; r < sgdFuelEconomy->rowCount(); ++r) {
            if (sgdFuelEconomy->cells(ActiveCol, r).trimmed() == text) {
                sgdFuelEconomy->setCells(c + 2, r, edtFuelEconomy_G->text());
                sgdFuelEconomy->setCells(c + 3, r, edtFuelEconomy_Y->text());
            }
        }
    }
}

// Writes the table as it stands, including typed values that have not been saved, in the unit
// currently shown. FuelCsvHeader marks that unit in the titles, so an import can convert the
// values back.
void TFuelEconomyPage::ExportFuelEconomy()
{
    const std::optional<QString> file = popups::AskSaveFile(this, QStringLiteral("Export Fuel Economy List"), kFuelFilter,
                                                            QStringLiteral("csv"));
    if (!file || file->isEmpty())
        return;
    // Brings the text of an open editor into its cell, so that the export includes it.
    sgdFuelEconomy->commitEditor();
    const lv::StringGrid* g = sgdFuelEconomy;
    QStringList titles;
    for (int c = 0; c < g->colCount(); ++c)
        titles << g->cells(c, 0);
    QString text = FuelCsvHeader(titles, LiveSessionInfo.Metric) + QStringLiteral("\r\n");
    for (int r = 1; r < g->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < g->colCount(); ++c)
            cells << g->cells(c, r);
        text += cells.join(u',') + QStringLiteral("\r\n");
    }
    QFile out(*file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(StringToAnsi(text)) < 0)
        lv::ShowMessage(QStringLiteral("Could not write %1.").arg(*file), lv::MessageKind::Error, this);
}

// Reads a CSV into the live cars and FuelEconomy.ini. A cancelled dialog, an unreadable file or an
// empty one ends it before anything has changed.
void TFuelEconomyPage::ImportFuelEconomy()
{
    const std::optional<QString> file = popups::AskOpenFile(this, QStringLiteral("Import Fuel Economy List"), kFuelFilter);
    if (!file || file->isEmpty())
        return;
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly)) {
        lv::ShowMessage(QStringLiteral("Could not read %1.").arg(*file), lv::MessageKind::Error, this);
        return;
    }
    const QStringList lines = FuelEconomyCsvLines(in.readAll());
    // Splitting an empty text gives one empty line rather than none, so an empty file shows up as
    // the second case.
    if (lines.isEmpty() || (lines.size() == 1 && lines[0].isEmpty()))
        return;
    lv::IniFile ini;
    // The existing entries are loaded first so that the save keeps those the CSV does not mention.
    // If the file is there but can't be loaded, the import stops rather than replace it with the
    // imported cars alone.
    if (QFile::exists(FuelFile()) && !ini.load(FuelFile())) {
        m_setup.setWindowTitle(QStringLiteral("Error creating FuelEconomy file."));
        return;
    }
    // Loading is skipped when there is no file yet, so the target of the save is named here.
    ini.setFileName(FuelFile());
    ApplyFuelEconomyCsv(lines, ini);
    if (!ini.updateFile())
        m_setup.setWindowTitle(QStringLiteral("Error creating FuelEconomy file."));
}

// ---- the fuel fields, the pit-window calculator and the pit-stop values -------------

void TFuelEconomyPage::buildPitStopFields(QVBoxLayout* layout)
{
    // These helpers make widgets without a parent; adding them to a layout that sits in a group
    // box or the page gives them one.
    const auto edit = [](const char* name, const char* text) {
        auto* box = new QLineEdit(QString::fromLatin1(text));
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    const auto label = [](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text));
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto caption = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };

    // Economy, per lap and per tank, green and yellow; the unit captions stay in US units.
    auto* economy = new QGroupBox(QStringLiteral("Fuel Economy"));
    auto* grid = new QGridLayout(economy);
    grid->addWidget(caption("Green"), 0, 1);
    grid->addWidget(caption("Yellow"), 0, 2);
    edtFuelEconomy_G = edit("edtFuelEconomy_G", "0.0");
    edtFuelEconomy_Y = edit("edtFuelEconomy_Y", "0.0");
    edtPerLap_G = edit("edtPerLap_G", "0.0");
    edtPerLap_Y = edit("edtPerLap_Y", "0.0");
    edtPerTank_G = edit("edtPerTank_G", "0.0");
    edtPerTank_Y = edit("edtPerTank_Y", "0.0");
    edtCapacity = edit("edtCapacity", "0.0");
    edtFuelEconomyTrackLength = edit("edtFuelEconomyTrackLength", "0.0");
    // One entry per grid row. A null Yellow marks a value that is the same under green and yellow,
    // and leaves the second column empty.
    const struct {
        const char* Caption;
        QLineEdit* Green;
        QLineEdit* Yellow;
        const char* Unit;
    } rows[] = {{"Fuel Economy", edtFuelEconomy_G, edtFuelEconomy_Y, "mpg"},
                {"Per Lap", edtPerLap_G, edtPerLap_Y, "g/lap"},
                {"Per Tank", edtPerTank_G, edtPerTank_Y, "laps/tank"},
                {"Capacity", edtCapacity, nullptr, "gallons"},
                {"Track Length", edtFuelEconomyTrackLength, nullptr, "Miles"}};
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(caption(r.Caption), row, 0);
        grid->addWidget(r.Green, row, 1);
        if (r.Yellow)
            grid->addWidget(r.Yellow, row, 2);
        grid->addWidget(caption(r.Unit), row++, 3);
    }

    // The race and the calculator.
    auto* race = new QGroupBox(QStringLiteral("Pit Windows"));
    auto* raceGrid = new QGridLayout(race);
    edtTotalLaps = edit("edtTotalLaps", "0");
    edtPaceLaps = edit("edtPaceLaps", "0");
    edtYellowLaps = edit("edtYellowLaps", "00");
    edtRaceDuration = edit("edtRaceDuration", "00:00:00");
    edtGreenLapTime = edit("edtGreenLapTime", "0:00.000");
    edtYellowLapTime = edit("edtYellowLapTime", "0:00.000");
    const std::pair<const char*, QLineEdit*> raceRows[] = {
        {"Race Laps", edtTotalLaps}, {"Pace Laps", edtPaceLaps}, {"Caution Laps", edtYellowLaps},
        {"Duration", edtRaceDuration}, {"Green Lap Time", edtGreenLapTime}, {"Yellow Lap Time", edtYellowLapTime}};
    row = 0;
    for (const auto& [text, box] : raceRows) {
        // Fills downwards in threes, each caption with its box to the right. The fourth entry,
        // index 3, goes to row 0 with its caption in column 2 and its box in column 3.
        raceGrid->addWidget(caption(text), row % 3, (row / 3) * 2);
        raceGrid->addWidget(box, row % 3, (row / 3) * 2 + 1);
        ++row;
    }
    btnCalc = new QPushButton(QStringLiteral("Calc"));
    btnCalc->setObjectName(QStringLiteral("btnCalc"));
    txtStopsRequired = label("txtStopsRequired", "0.0 Stops");
    labETAGreen = label("labETAGreen", "00:00:00");
    labETAYellow = label("labETAYellow", "00:00:00");
    labTotalLapswYellow = label("labTotalLapswYellow", "0 Laps");
    raceGrid->addWidget(btnCalc, 3, 0);
    raceGrid->addWidget(txtStopsRequired, 3, 1);
    raceGrid->addWidget(labETAGreen, 3, 2);
    raceGrid->addWidget(labETAYellow, 3, 3);
    raceGrid->addWidget(labTotalLapswYellow, 4, 3);

    // The pit-stop values the timing windows use.
    auto* pit = new QGroupBox(QStringLiteral("Pit Stop"));
    auto* pitGrid = new QGridLayout(pit);
    edtPitTime = edit("edtPitTime", "00.000");
    edtWarnThreshold = edit("edtWarnThreshold", "000");
    edtAlertThreshold = edit("edtAlertThreshold", "000");
    edtAverageLapTime = edit("edtAverageLapTime", "");
    labWarnThreshold = new TSetupColorLabel(QStringLiteral("Warn Threshold"));
    labWarnThreshold->setObjectName(QStringLiteral("labWarnThreshold"));
    labWarnThreshold->SetColors(WarnColor, clBlack);
    labAlertThreshold = new TSetupColorLabel(QStringLiteral("Alert Threshold"));
    labAlertThreshold->setObjectName(QStringLiteral("labAlertThreshold"));
    labAlertThreshold->SetColors(AlertColor, clBlack);
    ckOverrideLapTime = new QCheckBox(QStringLiteral("Over Ride Average Lap Time"));
    ckOverrideLapTime->setObjectName(QStringLiteral("ckOverrideLapTime"));
    ckUseIndividualMaxLaps = new QCheckBox(QStringLiteral("Use Individual Max Laps"));
    ckUseIndividualMaxLaps->setObjectName(QStringLiteral("ckUseIndividualMaxLaps"));
    pitGrid->addWidget(caption("Pit Time"), 0, 0);
    pitGrid->addWidget(edtPitTime, 0, 1);
    pitGrid->addWidget(labWarnThreshold, 1, 0);
    pitGrid->addWidget(edtWarnThreshold, 1, 1);
    pitGrid->addWidget(labAlertThreshold, 2, 0);
    pitGrid->addWidget(edtAlertThreshold, 2, 1);
    pitGrid->addWidget(ckOverrideLapTime, 0, 2);
    pitGrid->addWidget(caption("Average Lap Time"), 1, 2);
    pitGrid->addWidget(edtAverageLapTime, 1, 3);
    pitGrid->addWidget(ckUseIndividualMaxLaps, 2, 2);
    // The pit-stop drawing options and font do nothing.
    int at = 0;
    for (const char* text : {"draw All Pitstops", "draw Tire Type", "draw Pit Lap #", "Show All Cars", "Zoom In"})
        pitGrid->addWidget(new QCheckBox(QString::fromLatin1(text)), 3 + at / 3, at % 3), ++at;
    pitGrid->addWidget(caption("Pit Stop Font"), 4, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(economy);
    top->addWidget(race);
    layout->addLayout(top);
    layout->addWidget(pit);

    // Hooks up every box that fuelField knows. editingFinished comes from the user leaving the box
    // or pressing Enter, not from setText, so results written back by validateField do not start
    // another conversion.
    for (int f = 0; f < kFuelFieldCount; ++f) {
        QLineEdit* box = fuelField(TFuelField(f));
        connect(box, &QLineEdit::editingFinished, this, [this, box] { validateField(box); });
    }
    // textChanged also fires when the program sets a text, unlike editingFinished. That is why
    // validateField clears the flag only after it has written its results.
    for (QLineEdit* box : {edtFuelEconomy_G, edtFuelEconomy_Y, edtPerLap_G, edtPerLap_Y, edtPerTank_G, edtPerTank_Y})
        connect(box, &QLineEdit::textChanged, this, [this] { changed = true; });
    connect(btnCalc, &QPushButton::clicked, this, [this] { calculatePitWindows(); });
    // One handler serves the three boxes because SetPitTime reads them together.
    for (QLineEdit* box : {edtPitTime, m_setup.edtPitStopRange, m_setup.edtFuelFlowRate}) {
        if (box)
            connect(box, &QLineEdit::editingFinished, this, [this] { SetPitTime(); });
    }
    connect(edtWarnThreshold, &QLineEdit::editingFinished, this, [this] { edtWarnThresholdExit(); });
    connect(edtAlertThreshold, &QLineEdit::editingFinished, this, [this] { edtAlertThresholdExit(); });
    connect(labWarnThreshold, &TSetupColorLabel::doubleClicked, this, [this] { SetWarnColor(); });
    connect(labAlertThreshold, &TSetupColorLabel::doubleClicked, this, [this] { SetAlertcolor(); });
    connect(ckOverrideLapTime, &QCheckBox::clicked, this, [this] { OverrideLapTime(); });
    connect(edtAverageLapTime, &QLineEdit::editingFinished, this, [this] { OverrideLapTime(); });
    // QLineEdit has no double-click signal, so the page watches the box's events instead.
    edtAverageLapTime->installEventFilter(this);
    connect(ckUseIndividualMaxLaps, &QCheckBox::clicked, this, [this] { ckUseIndividualMaxLapsClick(); });
}

// Catches double clicks on two widgets. For the lap-time box the event is passed on, so the box
// still handles the click itself; for a Car or CLS cell it is swallowed by returning true, which
// keeps the cell's editor shut.
bool TFuelEconomyPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtAverageLapTime && event->type() == QEvent::MouseButtonDblClick)
        edtAverageLapTimeDblClick();
    if (watched == sgdFuelEconomy->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The event comes from the viewport, and indexAt expects viewport coordinates, so the
        // position needs no mapping.
        const QModelIndex at = sgdFuelEconomy->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (at.isValid()
            && (at.column() == ColumnTitled(QStringLiteral("Car")) || at.column() == ColumnTitled(QStringLiteral("CLS")))) {
            ActiveCol = at.column();
            ActiveRow = at.row() + 1;
            setCarColor();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The one link between the field numbers used by the converter and the boxes on the page. Callers
// loop up to kFuelFieldCount and use the result without a check, so every number below that count
// needs a case here.
QLineEdit* TFuelEconomyPage::fuelField(TFuelField field) const
{
    switch (field) {
    case TFuelField::EconomyG: return edtFuelEconomy_G;
    case TFuelField::EconomyY: return edtFuelEconomy_Y;
    case TFuelField::PerLapG: return edtPerLap_G;
    case TFuelField::PerLapY: return edtPerLap_Y;
    case TFuelField::PerTankG: return edtPerTank_G;
    case TFuelField::PerTankY: return edtPerTank_Y;
    case TFuelField::Capacity: return edtCapacity;
    case TFuelField::TrackLength: return edtFuelEconomyTrackLength;
    case TFuelField::TotalLaps: return edtTotalLaps;
    case TFuelField::PaceLaps: return edtPaceLaps;
    case TFuelField::YellowLaps: return edtYellowLaps;
    }
    return nullptr;
}

// Takes a snapshot of all fuel texts and the session values, so that the conversion works on plain
// data instead of widgets. Texts is indexed by field number, and Sender tells which box was just
// edited.
TFuelEconomyInput TFuelEconomyPage::fuelInput(TFuelField sender) const
{
    TFuelEconomyInput in;
    in.Sender = sender;
    for (int f = 0; f < kFuelFieldCount; ++f)
        in.Texts[size_t(f)] = fuelField(TFuelField(f))->text();
    in.Changed = changed;
    in.Metric = LiveSessionInfo.Metric;
    in.FinishAtLap = LiveSessionInfo.FinishAtLap;
    in.PaceLaps = LiveSessionInfo.PaceLaps;
    return in;
}

namespace {

// Never returns less than 1, so tick conversions have a usable resolution even before the session
// has set one.
int32_t SessionResolution()
{
    return LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
}

// The capacity the calculators use; the settings file keeps it as the program's fuel capacity.
void SetDefaultCapacity(double gallons)
{
    DefaultFuelCapacity = gallons;
    FuelCapacity = gallons;
}

} // namespace

// Runs the conversion for the edited box and carries out its result. Each optional part is applied
// only when the converter has set it: session values first, then the texts, then the message and
// the focus. An incomplete result stops there, without a save and with changed left as it is.
void TFuelEconomyPage::validateField(QLineEdit* sender)
{
    // Finds the field number by comparing boxes, since the signal only hands over the widget. A
    // box that is not a fuel field is ignored.
    std::optional<TFuelField> field;
    for (int f = 0; f < kFuelFieldCount; ++f) {
        if (fuelField(TFuelField(f)) == sender)
            field = TFuelField(f);
    }
    if (!field)
        return;
    const TFuelEconomyResult r = ConvertFuelEconomy(fuelInput(*field));
    TSessionInfo& s = LiveSessionInfo;
    if (r.TrackLength)
        s.TrackLength = *r.TrackLength;
    if (r.FinishAtLap)
        s.FinishAtLap = *r.FinishAtLap;
    if (r.PaceLaps)
        s.PaceLaps = *r.PaceLaps;
    if (r.Capacity)
        SetDefaultCapacity(*r.Capacity);
    for (const auto& [f, text] : r.Writes)
        fuelField(f)->setText(text);
    if (r.StopsText)
        txtStopsRequired->setText(*r.StopsText);
    if (!r.Message.isEmpty())
        lv::ShowMessage(r.Message, lv::MessageKind::Warning, this);
    if (r.Focus)
        fuelField(*r.Focus)->setFocus();
    if (!r.Completed)
        return;
    // Cleared after the writes above, because their setText calls may have set it.
    changed = false;
    SaveFuelEconomy();
}

// Each field that converts completely also saves the page, so one call can save up to three times.
void TFuelEconomyPage::validateAllFields()
{
    for (QLineEdit* box : {edtFuelEconomy_G, edtFuelEconomy_Y, edtCapacity})
        validateField(box);
}

// Collects the boxes, lets CalculatePitWindows do the work and spreads its result over the session
// and the page. Capacity, economy and times are handed over as typed text, while track length and
// pace laps come from the session and not from their boxes.
void TFuelEconomyPage::calculatePitWindows()
{
    const TSessionInfo& s = LiveSessionInfo;
    TPitWindowInput in;
    in.Capacity = edtCapacity->text();
    in.EconomyG = edtFuelEconomy_G->text();
    in.EconomyY = edtFuelEconomy_Y->text();
    in.Duration = edtRaceDuration->text();
    in.GreenLapTime = edtGreenLapTime->text();
    in.YellowLapTime = edtYellowLapTime->text();
    in.YellowLaps = edtYellowLaps->text();
    in.TotalLaps = edtTotalLaps->text();
    in.PitTime = edtPitTime->text();
    in.TrackLength = s.TrackLength;
    in.PaceLaps = s.PaceLaps;
    in.TimeResolution = SessionResolution();
    in.Metric = s.Metric;
    // Each question is asked once; a cancelled box answers its default text.
    TPitWindowResult r = CalculatePitWindows(in);
    // The calculator can't open dialogs, so it returns with a question when it lacks a value. The
    // answer is stored under the question's id and the whole calculation runs again; earlier
    // answers stay in the input, and the loop ends once there is nothing left to ask.
    while (r.Ask) {
        const TPitQuestion q = *r.Ask;
        in.Answers[size_t(q.Id)] = popups::AskText(this, q.Caption, q.Prompt, q.Default).value_or(q.Default);
        r = CalculatePitWindows(in);
    }
    if (r.TrackLength)
        LiveSessionInfo.TrackLength = *r.TrackLength;
    if (r.Capacity)
        SetDefaultCapacity(*r.Capacity);
    if (r.PitStopTime)
        PitStopTime = *r.PitStopTime;
    if (r.FinishAtLap)
        LiveSessionInfo.FinishAtLap = *r.FinishAtLap;
    // Covers both boxes and labels, hence the common QWidget type. A new result field needs a case
    // here, since the focus call below uses the returned pointer unchecked.
    const auto widget = [this](TPitField f) -> QWidget* {
        switch (f) {
        case TPitField::TrackLength: return edtFuelEconomyTrackLength;
        case TPitField::Capacity: return edtCapacity;
        case TPitField::EconomyG: return edtFuelEconomy_G;
        case TPitField::EconomyY: return edtFuelEconomy_Y;
        case TPitField::Duration: return edtRaceDuration;
        case TPitField::TotalLaps: return edtTotalLaps;
        case TPitField::GreenLapTime: return edtGreenLapTime;
        case TPitField::YellowLapTime: return edtYellowLapTime;
        case TPitField::YellowLaps: return edtYellowLaps;
        case TPitField::PitTime: return edtPitTime;
        case TPitField::StopsRequired: return txtStopsRequired;
        case TPitField::ETAGreen: return labETAGreen;
        case TPitField::ETAYellow: return labETAYellow;
        case TPitField::TotalLapsWithYellow: return labTotalLapswYellow;
        }
        return nullptr;
    };
    // Boxes and labels have no common setText, so the cast finds out which one it is.
    for (const auto& [f, text] : r.Writes) {
        QWidget* w = widget(f);
        if (auto* box = qobject_cast<QLineEdit*>(w))
            box->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
    }
    if (!r.Message.isEmpty())
        lv::ShowMessage(r.Message, lv::MessageKind::Warning, this);
    if (r.Focus)
        widget(*r.Focus)->setFocus();
}

// Reads pit time, pit-stop range and fuel flow in that order and stores each as soon as it reads.
// If the range is bad, the new pit time is already in force while the range and the flow rate keep
// their old values.
void TFuelEconomyPage::SetPitTime()
{
    const int32_t tr = SessionResolution();
    // Each value is stored in turn; the first that does not read stops there.
    const std::optional<int32_t> pit = SecondsToTicks(edtPitTime->text(), tr);
    if (pit) {
        PitStopTime = *pit;
        if (const std::optional<int32_t> range = SecondsToTicks(m_setup.edtPitStopRange->text(), tr)) {
            PitStopRange = *range;
            double rate = 0;
            if (parseNumber(m_setup.edtFuelFlowRate->text(), rate)) {
                // The flow rate is kept in gallons, so a metric entry in litres is divided: at
                // about 3.785 litres to the gallon, 7.57 becomes 2.
                FuelFlowRate = LiveSessionInfo.Metric ? rate / LitresPerGallon : rate;
                // Only when all three values have been read does the box lose its red and the
                // setup window's own pit-time box receive the text.
                m_setup.setBoxColor(edtPitTime, kBtnFace);
                m_setup.edtPitStopTime->setText(edtPitTime->text());
                return;
            }
        }
    }
    // Red on the pit-time box stands for a failure in any of the three values.
    m_setup.setBoxColor(edtPitTime, clRed);
}

// Shared by the warn and alert boxes; the reference says which session value to set. Text that is
// not a whole number is reported and leaves the old threshold in force, with the text still in the
// box.
void TFuelEconomyPage::setThreshold(QLineEdit* box, int32_t& threshold)
{
    int32_t laps = 0;
    if (TryParseInt32(QStringView(box->text()).trimmed(), laps)) {
        threshold = laps;
        return;
    }
    lv::ShowMessage(QStringLiteral("Error setting Threshold :") + box->text() + QStringLiteral(" not a valid lap count."),
                    lv::MessageKind::Warning, this);
}

void TFuelEconomyPage::edtWarnThresholdExit()
{
    setThreshold(edtWarnThreshold, LiveSessionInfo.PitWarningThreshold);
}

void TFuelEconomyPage::edtAlertThresholdExit()
{
    setThreshold(edtAlertThreshold, LiveSessionInfo.PitAlertThreshold);
}

// Changes the colour variable it is given, so the choice applies at once. Cancelling keeps the old
// colour. The label keeps its own text colour and takes only the background.
void TFuelEconomyPage::pickColor(TColor& color, TSetupColorLabel* label)
{
    if (const std::optional<TColor> chosen = popups::AskColor(this, color))
        color = *chosen;
    label->SetColors(color, label->TextColor());
}

void TFuelEconomyPage::SetWarnColor()
{
    pickColor(WarnColor, labWarnThreshold);
}

void TFuelEconomyPage::SetAlertcolor()
{
    pickColor(AlertColor, labAlertThreshold);
}

// Sets or clears the lap-time override of the user's own car. Both the check box and the lap-time
// box lead here, so a finished edit takes effect directly while the box is ticked. Without an own
// car number, or when that car is not in the session, nothing happens.
void TFuelEconomyPage::OverrideLapTime()
{
    const QString number = OwnCar.CarNumber;
    if (number.isEmpty())
        return;
    const int32_t index = FindOrAddCompetitor(number, -1, false);
    if (index < 0 || index >= LiveCompetitors.length())
        return;
    // Zero ticks stand for no override, which is what an unticked box stores whatever the text
    // says.
    int32_t ticks = 0;
    if (ckOverrideLapTime->isChecked()) {
        const std::optional<int32_t> read = OverrideTicksFromText(edtAverageLapTime->text(), SessionResolution());
        if (!read) {
            lv::ShowMessage(QStringLiteral("Average Lap Time \"%1\" is not a lap time.").arg(edtAverageLapTime->text()),
                            lv::MessageKind::Warning, this);
            return;
        }
        ticks = *read;
    }
    // Stored before the host command runs, so that the command finds the new value.
    LiveCompetitors[index].AverageLapTimeOverride = ticks;
    RunHostCommand(QStringLiteral("mnuOverRideAverageLaptimeClick"));
}

// Copies the own car's measured average into the box as a starting point. setText does not raise
// editingFinished, so this call alone does not change the override.
void TFuelEconomyPage::edtAverageLapTimeDblClick()
{
    const int32_t tr = SessionResolution();
    edtAverageLapTime->setText(TicksToSecondsText(OwnCar.AverageLapTime, tr, 6, SetupTimeDecimals(tr)));
}

// Carries the tick over to the shell's menu item of the same meaning and then runs the toggle
// command with that item. The item is set first so that the command sees the new state. Without a
// shell or the item, the click has no further effect.
void TFuelEconomyPage::ckUseIndividualMaxLapsClick()
{
    QAction* item = Shell() ? Shell()->MenuItem(QStringLiteral("mnuUseIndividualMaxLaps")) : nullptr;
    if (!item)
        return;
    item->setChecked(ckUseIndividualMaxLaps->isChecked());
    RunHostCommand(QStringLiteral("toggleMenuItem"), item);
}

void RegisterFuelEconomyPage()
{
    static bool registered = false; // the program's registration may run more than once (tests)
    // std::exchange returns the old value and sets the flag in the same step, so only the first
    // call gets past this line.
    if (std::exchange(registered, true))
        return;
    // The first function makes the page and the last refills its table. The cast in the last one
    // relies on the page having been made by the first, so the two must name the same class.
    RegisterSetupPage({QStringLiteral("tabPitStops"),
                       [](TfrmSetup& setup) -> QWidget* { return new TFuelEconomyPage(setup); },
                       {},
                       [](QWidget* page) { static_cast<TFuelEconomyPage*>(page)->FillTable(); }});
}
