#include "setup/FuelEconomyPage.h"

#include "model/FuelPlan.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "shell/PopupSupport.h"
#include "shell/ProgramOptions.h"
#include "setup/SetupWindow.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"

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

const QString kFuelFilter = QStringLiteral("CSV Files (*.csv *.txt);;All Files (*.*)");
const QString kCommon = QStringLiteral("FuelEconomy");

QString carSection(const QString& car)
{
    return QStringLiteral("Car_") + car;
}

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
        QStyledItemDelegate::paint(painter, option, index);
        const auto look = m_page.CellLook(index.column(), index.row() + 1);
        if (!look)
            return;
        painter->save();
        painter->setBrush(popups::ToQColor(look->Brush));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->setPen(popups::ToQColor(look->Font));
        painter->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data().toString().trimmed());
        painter->restore();
    }

private:
    TFuelEconomyPage& m_page;
};

} // namespace

QString FuelCsvHeader(const QStringList& titles, bool metric)
{
    QString header = titles.join(u',');
    const QString unit = metric ? QStringLiteral("(L/100Km)") : QStringLiteral("(mpg)");
    const QString green = metric ? QStringLiteral("Green(L/100KM)") : QStringLiteral("GREEN(MPG)");
    const QString yellow = metric ? QStringLiteral("Yellow(L/100KM)") : QStringLiteral("YELLOW(MPG)");
    qsizetype at = header.indexOf(unit);
    if (at >= 0)
        header.replace(at, unit.size(), green);
    at = header.indexOf(unit);
    if (at >= 0)
        header.replace(at, unit.size(), yellow);
    return header;
}

QStringList SplitFuelCsvLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (const QChar ch : line) {
        if (ch == u'"')
            quoted = !quoted;
        else if (ch == u',' && !quoted)
            fields << std::exchange(field, QString());
        else
            field += ch;
    }
    if (!line.isEmpty())
        fields << field;
    return fields;
}

TFuelEconomyPage::TFuelEconomyPage(TfrmSetup& setup) : m_setup(setup)
{
    setObjectName(QStringLiteral("grpFuelEconomy"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Fuel Economy"));
    auto* grid = new QGridLayout(box);
    int row = 0;
    const auto field = [&](const char* name, const QString& caption, const QString& text) {
        auto* edit = new QLineEdit(text);
        edit->setObjectName(QString::fromLatin1(name));
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(edit, row++, 1);
        return edit;
    };
    edtFuelEconomy_G = field("edtFuelEconomy_G", QStringLiteral("Green (mpg)"), QStringLiteral("0.0"));
    edtFuelEconomy_Y = field("edtFuelEconomy_Y", QStringLiteral("Yellow (mpg)"), QStringLiteral("0.0"));
    edtCapacity = field("edtCapacity", QStringLiteral("Capacity (gallons)"), QStringLiteral("0.0"));
    edtFuelEconomyTrackLength = field("edtFuelEconomyTrackLength", QStringLiteral("Track Length (Miles)"), QStringLiteral("0.0"));
    edtTotalLaps = field("edtTotalLaps", QStringLiteral("Race Laps"), QStringLiteral("0"));
    edtPaceLaps = field("edtPaceLaps", QStringLiteral("Pace Laps"), QStringLiteral("0"));
    edtRaceDuration = field("edtRaceDuration", QStringLiteral("Duration"), QStringLiteral("00:00:00"));
    edtPitTime = field("edtPitTime", QStringLiteral("Pit Time"), QStringLiteral("00.000"));
    layout->addWidget(box);

    sgdFuelEconomy = new lv::StringGrid(4, 20, this);
    sgdFuelEconomy->setObjectName(QStringLiteral("sgdFuelEconomy"));
    sgdFuelEconomy->gridModel()->setEditable(true);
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

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ppmPitStops"));
    menu->addAction(QStringLiteral("Link to Spreadsheet"))->setObjectName(QStringLiteral("LinkToSpreadsheet"));
    QAction* import = menu->addAction(QStringLiteral("Import Fuel Economy (CSV)"));
    import->setObjectName(QStringLiteral("ImportFuelEconomy"));
    QAction* exportCsv = menu->addAction(QStringLiteral("Export Fuel Economy (CSV)"));
    exportCsv->setObjectName(QStringLiteral("ExportFuelEconomy"));

    connect(btnSave, &QPushButton::clicked, this, [this] { SaveFuelEconomy(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { ResetFuelEconomy(); });
    connect(import, &QAction::triggered, this, [this] { ImportFuelEconomy(); });
    connect(exportCsv, &QAction::triggered, this, [this] { ExportFuelEconomy(); });
    connect(sgdFuelEconomy, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(sgdFuelEconomy->viewport()->mapToGlobal(at)); });
    connect(sgdFuelEconomy, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        ActiveCol = index.column();
        ActiveRow = index.row() + 1;
    });
    connect(sgdFuelEconomy, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        ActiveCol = index.column();
        ActiveRow = index.row() + 1;
        setCarColor();
    });
}

QString TFuelEconomyPage::FuelFile()
{
    return ProgramFolder + QStringLiteral("FuelEconomy.ini");
}

int TFuelEconomyPage::CarColumn() const
{
    for (int c = 0; c < sgdFuelEconomy->colCount(); ++c) {
        if (sgdFuelEconomy->cells(c, 0).compare(QLatin1String("Car"), Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

int TFuelEconomyPage::ColumnTitled(const QString& title) const
{
    for (int c = 0; c < sgdFuelEconomy->colCount(); ++c) {
        if (sgdFuelEconomy->cells(c, 0) == title)
            return c;
    }
    return -1;
}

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
    const int old = g->rowCount() - 1;
    g->setRowCount(cars + 1);
    for (int i = 0; i < cars; ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        const int r = i + 1;
        if (i < old && g->cells(0, r) == c.CarNumber)
            continue; // typed cells stay
        const auto shown = [](double mpg) {
            return lv::IniFile::formatFloat(LiveSessionInfo.Metric && mpg > 0 ? MpgLitresFactor / mpg : mpg);
        };
        g->setCells(0, r, c.CarNumber);
        g->setCells(1, r, c.ClassName);
        g->setCells(2, r, shown(c.FuelEconomyGreen));
        g->setCells(3, r, shown(c.FuelEconomyYellow));
    }
}

void TFuelEconomyPage::SaveFuelEconomy()
{
    TSessionInfo& s = LiveSessionInfo;
    const bool metric = s.Metric;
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

    PitStopTime = int32_t(pitTime);
    lv::IniFile ini(FuelFile());
    double tl = track;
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
        int32_t index = v.Row - 1;
        if (index >= LiveCompetitors.length() || LiveCompetitors[index].CarNumber != car)
            index = FindOrAddCompetitor(car, -1, true);
        if (index < 0 || index >= LiveCompetitors.length())
            continue;
        TCompetitorInfo& info = LiveCompetitors[index];
        const auto economy = [metric](double cell, double field) {
            const double value = cell > 0 ? cell : field;
            return metric ? MpgLitresFactor / value : value;
        };
        info.FuelEconomyGreen = economy(v.Green, green);
        info.FuelEconomyYellow = economy(v.Yellow, yellow);
        info.FuelCapacity = capacity;
        ini.writeFloat(carSection(car), QStringLiteral("Green"), info.FuelEconomyGreen);
        ini.writeFloat(carSection(car), QStringLiteral("Yellow"), info.FuelEconomyYellow);
        if (tl > 0 && s.FinishAtLap > 0)
            info.FuelStopLaps = PlanCarFuelStops(s.FinishAtLap, s.PaceLaps, tl, info.FuelCapacity, info.FuelEconomyGreen);
        UpdateFuelSincePit(info, tl, s.PaceLaps, TFuelSinceMode::Save);
    }
    if (!ini.updateFile())
        lv::ShowMessage(QStringLiteral("Could not write %1.").arg(FuelFile()), lv::MessageKind::Error, this);
}

void TFuelEconomyPage::ResetFuelEconomy()
{
    const QString file = FuelFile();
    if (QFile::exists(file)) {
        const QString backup = ProgramFolder + QStringLiteral("FuelEconomy.bak");
        QFile::remove(backup);
        QFile::copy(file, backup);
        QFile::remove(file);
    }
    const int c = CarColumn();
    const int green = c >= 0 ? c + 2 : 1;
    const int yellow = c >= 0 ? c + 3 : 2;
    for (int r = 1; r < sgdFuelEconomy->rowCount(); ++r) {
        sgdFuelEconomy->setCells(green, r, edtFuelEconomy_G->text());
        sgdFuelEconomy->setCells(yellow, r, edtFuelEconomy_Y->text());
    }
}

std::optional<TFuelEconomyPage::TCellLook> TFuelEconomyPage::CellLook(int col, int row) const
{
    const int c = CarColumn();
    const QString text = sgdFuelEconomy->cells(col, row).trimmed();
    if (col == c && row >= 1) {
        const int32_t index = FindOrAddCompetitor(text, -1, false);
        if (index >= 0 && LiveCompetitors[index].CarColor != DefaultCarColor)
            return TCellLook {LiveCompetitors[index].CarColor, LiveCompetitors[index].PenColor};
    }
    if (row >= 1 && col == ColumnTitled(QStringLiteral("CLS"))) {
        TColor brush = GetClassColor(text);
        if (!TeamCars.isEmpty()) {
            const qsizetype at = (u',' + TeamCars + u',').indexOf(u',' + text + u',');
            if (at >= 0)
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
        if (const std::optional<TColor> pen = popups::AskColor(this, car.PenColor))
            car.PenColor = *pen;
        SaveCarColors(car);
        sgdFuelEconomy->viewport()->update();
    } else if (ActiveCol == ColumnTitled(QStringLiteral("CLS"))) {
        const int c = CarColumn();
        if (c < 0)
            return;
        for (int r = 1; r < sgdFuelEconomy->rowCount(); ++r) {
            if (sgdFuelEconomy->cells(ActiveCol, r).trimmed() == text) {
                sgdFuelEconomy->setCells(c + 2, r, edtFuelEconomy_G->text());
                sgdFuelEconomy->setCells(c + 3, r, edtFuelEconomy_Y->text());
            }
        }
    }
}

void TFuelEconomyPage::ExportFuelEconomy()
{
    const std::optional<QString> file = popups::AskSaveFile(this, QStringLiteral("Export Fuel Economy List"), kFuelFilter,
                                                            QStringLiteral("csv"));
    if (!file || file->isEmpty())
        return;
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
    QStringList lines = AnsiToString(in.readAll()).split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    if (lines.isEmpty() || (lines.size() == 1 && lines[0].isEmpty()))
        return;
    const QStringList header = SplitFuelCsvLine(lines[0].toUpper().trimmed());
    lv::IniFile ini;
    if (QFile::exists(FuelFile()) && !ini.load(FuelFile())) {
        m_setup.setWindowTitle(QStringLiteral("Error creating FuelEconomy file."));
        return;
    }
    ini.setFileName(FuelFile());
    const auto column = [&header](std::initializer_list<const char*> names, QString* found = nullptr) {
        for (const char* name : names) {
            const qsizetype at = header.indexOf(QString::fromLatin1(name));
            if (at >= 0) {
                if (found)
                    *found = QString::fromLatin1(name);
                return int(at);
            }
        }
        return -1;
    };
    bool litres = false;
    QString car;
    int32_t index = -1;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList fields = SplitFuelCsvLine(lines[n]);
        if (fields.isEmpty())
            continue;
        const auto has = [&fields](int col) { return col >= 0 && col < fields.size(); };
        const auto value = [&](int col) {
            double v = 0;
            if (!has(col) || fields[col].trimmed().isEmpty() || !parseNumber(fields[col], v))
                return -1.0;
            return v;
        };
        const auto setUnit = [&litres](const QString& name) {
            if (name.endsWith(QLatin1String("(MPG)")))
                litres = false;
            else if (name.endsWith(QLatin1String("(L/100KM)")))
                litres = true;
        };
        const int carCol = column({"CAR", "NR"});
        const int driverCol = column({"DRIVER"});
        QString name;
        const int greenCol = column({"GREEN(MPG)", "GREEN(L/100KM)", "GREENECONOMY", "GREEN"}, &name);
        setUnit(name);
        double green = value(greenCol);
        name.clear();
        const int yellowCol = column({"YELLOW(MPG)", "YELLOW(L/100KM)", "YELLOWECONOMY", "YELLOW"}, &name);
        setUnit(name);
        double yellow = value(yellowCol);
        double capacity = value(column({"CAPACITY", "FUELCAPACITY"}));
        const int classCol = column({"CLS", "CLASS", "CLASSNAME"});
        if (litres) {
            green = green > 0 ? MpgLitresFactor / green : green;
            yellow = yellow > 0 ? MpgLitresFactor / yellow : yellow;
            capacity = capacity > 0 ? capacity / LitresPerGallon : capacity;
        }
        if (has(carCol) && !fields[carCol].trimmed().isEmpty()) {
            car = fields[carCol].trimmed();
            index = FindOrAddCompetitor(car, -1, true);
        }
        if (car.isEmpty())
            continue; // no car named yet: nothing to apply it to
        if (index < 0 || index >= LiveCompetitors.length())
            continue;
        TCompetitorInfo& info = LiveCompetitors[index];
        if (info.DriverName.isEmpty() && has(driverCol))
            info.DriverName = fields[driverCol];
        if (has(classCol) && !fields[classCol].trimmed().isEmpty() && info.ClassName.isEmpty()) {
            info.ClassName = fields[classCol].trimmed();
            info.ClassNr = GetClassIndex(info.ClassName, true);
        }
        info.FuelEconomyGreen = green;
        info.FuelEconomyYellow = yellow;
        info.FuelCapacity = capacity;
        if (green > 0)
            ini.writeFloat(carSection(car), QStringLiteral("Green"), green);
        if (yellow > 0)
            ini.writeFloat(carSection(car), QStringLiteral("Yellow"), yellow);
    }
    if (!ini.updateFile())
        m_setup.setWindowTitle(QStringLiteral("Error creating FuelEconomy file."));
}

void RegisterFuelEconomyPage()
{
    static bool registered = false; // the program's registration may run more than once (tests)
    if (std::exchange(registered, true))
        return;
    RegisterSetupPage({QStringLiteral("tabPitStops"),
                       [](TfrmSetup& setup) -> QWidget* { return new TFuelEconomyPage(setup); },
                       {},
                       [](QWidget* page) { static_cast<TFuelEconomyPage*>(page)->FillTable(); }});
}
