// What leaves the main window: the live lap CSV of a simulated race through
// Options > AutoSave CSV, clipboard copies of the grids from their pop-up
// menus, the results printout to a PDF file, the print margins and the
// colour-list picture.

#include "MainFixture.h"

#include "feedsim/RaceGenerator.h"
#include "main/LiveCsv.h"
#include "model/Registry.h"
#include "platform/ui/StringGrid.h"
#include "util/ui/GridExport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <map>

namespace {

using namespace lv::feedsim;

class Exports : public MainTest {
protected:
    // Built before each test body and destroyed after it, so it brackets the change of current
    // folder in the colour-list test.
    KeepCurrentFolder m_cwd;
    TfrmMain* Start() { return ShowOffline(); }
    // Splits on CR LF and drops the empty piece that a final line end leaves, so the size is the
    // number of lines, header included. A file that cannot be opened gives an empty list, the same
    // as an empty file.
    static QStringList CsvLines(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

// The seed is fixed and the race is short: 0.15 hours is 9 minutes for 5 cars.
GeneratorOptions Race()
{
    GeneratorOptions o;
    o.cars = 5;
    o.sections = 4;
    o.durationHours = 0.15;
    o.seed = 5;
    return o;
}

} // namespace

// Checks the file against the generator both ways: equal lap counts per car, no lap twice and each
// true lap found leave no room for a missing or an extra line.
TEST_F(Exports, AutoSaveCsvWritesEveryCompletedLapOfTheRace)
{
    TfrmMain* w = Start();
    QAction* autoSave = w->menus().item(QStringLiteral("mnuAutoSaveCSV"));
    // The action is a toggle, so one trigger turns it on only if it starts unchecked.
    ASSERT_FALSE(autoSave->isChecked());
    autoSave->trigger();
    RaceGenerator generator(Race());
    FeedWindow(w, generator.generateAll());
    // The name is built from LiveSessionInfo, so it is asked for after the feed has been through
    // the window.
    const QString file = LiveCSVFileName(LogPath, LiveSessionInfo, QDate::currentDate());
    const QStringList lines = CsvLines(file);
    ASSERT_GT(lines.size(), 1) << file.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\"Car\",\"Driver Name\",\"Lap\",\"LapTime\",\"MPH\","))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(",\"S1\",\"S2\",")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",\"WindSpeed\",\"WindDirection\"")));

    // One line per completed lap, with the generator's lap times.
    std::map<std::string, std::map<int, double>> written;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u',');
        // The car number is written in quotes; "12" with its quotes has 4 characters, and mid(1,
        // 2) leaves 12.
        const std::string car = f[0].mid(1, f[0].size() - 2).toStdString();
        // Counted before the assignment below, which would silently overwrite the first of two
        // lines for the same lap.
        EXPECT_FALSE(written[car].count(f[2].toInt())) << "twice: " << car << " lap " << f[2].toStdString();
        written[car][f[2].toInt()] = f[3].toDouble();
    }
    const GroundTruth& truth = generator.truth();
    const double tps = double(generator.ticksPerSecond());
    for (const CarTruth& car : truth.cars) {
        // For a car without lines, operator[] makes an empty map, so the size check reports the
        // car instead of the lookup failing.
        const auto& laps = written[car.number];
        EXPECT_EQ(laps.size(), car.laps.size()) << car.number;
        for (const LapTruth& lap : car.laps) {
            const auto it = laps.find(lap.lap);
            ASSERT_NE(it, laps.end()) << car.number << " lap " << lap.lap;
            // Ticks become seconds first. The tolerance is just over half a thousandth, enough for
            // a time rounded to three decimals: 89.1236 written as 89.124 is 0.0004 off.
            EXPECT_NEAR(it->second, double(lap.lapTime) / tps, 0.0006) << car.number << " lap " << lap.lap;
        }
    }
}

// The feed is cut in three: saved, not saved, saved again. Laps of the middle part must be absent
// from the file and the rest must follow under the one header.
TEST_F(Exports, AutoSaveCsvOffAndOnGoesOnInTheSameFile)
{
    TfrmMain* w = Start();
    QAction* autoSave = w->menus().item(QStringLiteral("mnuAutoSaveCSV"));
    RaceGenerator generator(Race());
    const std::string all = generator.generateAll();
    const size_t third = all.size() / 3;
    // Each cut falls just after a line feed, so no record is split between two parts: with the
    // line feed at 1000, the first part is characters 0 to 1000 and the next starts at 1001.
    const size_t a = all.find('\n', third) + 1;
    const size_t b = all.find('\n', 2 * third) + 1;
    // Sums the laps the model counts, saved or not; the difference across the middle part tells
    // how many the file should lack.
    const auto laps = [] {
        int n = 0;
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
            n += c.Laps;
        return n;
    };
    autoSave->trigger();
    FeedWindow(w, all.substr(0, a));
    const QString file = LiveCSVFileName(LogPath, LiveSessionInfo, QDate::currentDate());
    const qsizetype first = CsvLines(file).size();
    autoSave->trigger(); // off
    const int lapsAtOff = laps();
    FeedWindow(w, all.substr(a, b - a));
    EXPECT_EQ(CsvLines(file).size(), first);
    const int lapsMissed = laps() - lapsAtOff;
    // Without laps in the middle part, the unchanged line count above would prove nothing.
    EXPECT_GT(lapsMissed, 0);
    autoSave->trigger(); // on again
    FeedWindow(w, all.substr(b));
    const QStringList lines = CsvLines(file);
    EXPECT_EQ(lines.filter(QStringLiteral("\"Driver Name\"")).size(), 1);
    // One line is the header. With 60 laps in the model and 18 missed, the file has 43 lines: 43 -
    // 1 = 60 - 18.
    EXPECT_EQ(lines.size() - 1, laps() - lapsMissed);
}

TEST_F(Exports, UnwritableLogFolderIsToldOnceAndTheLapsGoOn)
{
    TfrmMain* w = Start();
    // A file where the folder should be: no line can be written, whoever runs the test.
    QFile blocker(Folder + QStringLiteral("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set before saving is turned on, so the whole race meets the unusable path.
    LogPath = Folder + QStringLiteral("notafolder/");
    w->menus().item(QStringLiteral("mnuAutoSaveCSV"))->trigger();
    RaceGenerator generator(Race());
    FeedWindow(w, generator.generateAll());
    w->triggerUpdateDisplays();
    int told = 0;
    // Each match adds 1, so the total shows that many failed lines gave a single announcement, not
    // one apiece.
    for (int i = 0; i < w->lstAnnouncements->count(); ++i)
        told += w->lstAnnouncements->item(i)->text().startsWith(QStringLiteral("AutoSave CSV: cannot write"));
    EXPECT_EQ(told, 1);
    for (const CarTruth& car : generator.truth().cars) {
        // The index is checked before use, as a negative one cannot address LiveCompetitors.
        const int32_t i = FindOrAddCompetitor(QString::fromStdString(car.number), -1, false);
        ASSERT_GE(i, 0);
        EXPECT_EQ(LiveCompetitors[i].Laps, int(car.laps.size())) << car.number;
    }
}

TEST_F(Exports, CopiesOfTheResultsAndLiveSectionsGrids)
{
    TfrmMain* w = Start();
    TResultsGridModel* m = w->sgdSessionResults->gridModel();
    m->setGridRowCount(2);
    const int nr = m->indexOfTitle(u"Nr");
    ASSERT_GE(nr, 0);
    m->setCellText(nr, 1, QStringLiteral("7"));
    const int lap = m->indexOfTitle(u"LapTime");
    ASSERT_GE(lap, 0);
    m->setCellText(lap, 1, QStringLiteral("1:29.123*"));
    QClipboard* clip = QGuiApplication::clipboard();

    w->menus().item(QStringLiteral("mnuCopyToClipboard"))->trigger();
    const QString tab = clip->text();
    // The time must fill a whole field: a tab on both sides, or the end of the text if its column
    // is the last. A star left after it would fail both forms.
    EXPECT_TRUE(tab.contains(QStringLiteral("\t1:29.123\t")) || tab.endsWith(QStringLiteral("\t1:29.123")))
        << tab.toStdString();
    EXPECT_FALSE(tab.contains(u'*'));
    w->menus().item(QStringLiteral("mnuCopytoClipboardCSV"))->trigger();
    // The comma form is the same text with each tab replaced, so the grid must not change between
    // the two copies.
    EXPECT_EQ(clip->text(), QString(tab).replace(u'\t', u','));

    w->sgdLiveSections->setColCount(3);
    w->sgdLiveSections->setCells(0, 0, QStringLiteral("Car"));
    w->sgdLiveSections->setCells(1, 0, QStringLiteral("S1"));
    if (w->sgdLiveSections->rowCount() < 2)
        w->sgdLiveSections->setRowCount(2);
    w->sgdLiveSections->setCells(1, 1, QStringLiteral("31.234*"));
    w->menus().item(QStringLiteral("mnuLiveSectionsCopyToClipboard"))->trigger();
    // Unlike the results copy, this one and the fastest splits copy keep the star.
    EXPECT_TRUE(clip->text().contains(QStringLiteral("31.234*"))) << clip->text().toStdString();
    if (w->sgdFastestSplits->rowCount() < 1)
        w->sgdFastestSplits->setRowCount(1);
    // Column 1 is written next, so at least two columns are needed; a wider grid keeps its width.
    w->sgdFastestSplits->setColCount(std::max(2, w->sgdFastestSplits->colCount()));
    w->sgdFastestSplits->setCells(1, 0, QStringLiteral("29.876*"));
    w->menus().item(QStringLiteral("mnuFastestSplitsCopyToClipboard"))->trigger();
    EXPECT_TRUE(clip->text().contains(QStringLiteral("29.876*"))) << clip->text().toStdString();

    // A picture of the grid as it shows.
    clip->clear();
    w->menus().item(QStringLiteral("mnuCopyGraphicToClipboard"))->trigger();
    EXPECT_FALSE(clip->image().isNull());
    // Widget sizes are in logical pixels and the picture in device pixels: 600 x 300 at a ratio of
    // 2 gives 1200 x 600.
    EXPECT_EQ(clip->image().size(), w->sgdSessionResults->size() * w->sgdSessionResults->devicePixelRatio());
}

TEST_F(Exports, ResultsPrintoutToPdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TfrmMain* w = Start();
    LiveSessionInfo.EventName = QStringLiteral("Endurance Cup");
    LiveSessionInfo.TrackName = QStringLiteral("Lapvane Raceway");
    const QString pdf = Folder + QStringLiteral("results.pdf");
    int asked = 0;
    // Takes the place of the print dialog. The printer is set up on the cancelled call too, so the
    // absent file afterwards shows that the false answer alone stops the printing.
    w->Dialogs.Print = [&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return asked > 1; // the first is cancelled
    };
    // Kept to check that printing leaves the grid where it was in the window.
    const QPoint place = w->sgdSessionResults->pos();
    w->menus().item(QStringLiteral("mnuPrint"))->trigger();
    EXPECT_FALSE(QFile::exists(pdf));
    w->menus().item(QStringLiteral("mnuPrint"))->trigger();
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(w->sgdSessionResults->pos(), place);
    QProcess text;
    // The last argument, a dash, makes pdftotext write to standard output, which is read below.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_EQ(out.count(QStringLiteral("Lapvane - Live timing")), 2) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Endurance Cup-Lapvane Raceway (Printed at:"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Nr"))) << out.toStdString();
}

TEST_F(Exports, PrintSetupStopsAtAnAnswerThatIsNoNumber)
{
    TfrmMain* w = Start();
    // All four start equal and differ from the first answer, so any margin changed by mistake
    // shows.
    lv::PrintMarginTop = lv::PrintMarginLeft = lv::PrintMarginBottom = lv::PrintMarginRight = 0.5;
    QStringList prompts;
    w->Dialogs.InputText = [&](const QString& title, const QString& prompt, const QString&) -> std::optional<QString> {
        EXPECT_EQ(title, QStringLiteral("Set Print Margins"));
        prompts << prompt;
        // The prompt is already in the list here, so the first question sees size 1 and gets the
        // number; the second gets text that stops the series before the last two are asked.
        return prompts.size() == 1 ? QStringLiteral("1.25") : QStringLiteral("abc");
    };
    w->PrintSetup();
    EXPECT_EQ(prompts.size(), 2);
    EXPECT_DOUBLE_EQ(lv::PrintMarginTop, 1.25);
    EXPECT_DOUBLE_EQ(lv::PrintMarginLeft, 0.5);
    EXPECT_DOUBLE_EQ(lv::PrintMarginBottom, 0.5);
    EXPECT_DOUBLE_EQ(lv::PrintMarginRight, 0.5);
    EXPECT_TRUE(Messages.isEmpty());
    // Quick Print does nothing and is disabled.
    EXPECT_FALSE(w->menus().item(QStringLiteral("mnuQuickPrint"))->isEnabled());
    EXPECT_EQ(w->menus().item(QStringLiteral("mnuQuickPrint"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
}

TEST_F(Exports, RenderColorListWritesOneStripePerColour)
{
    TfrmMain* w = Start();
    ASSERT_EQ(GraphColors.length(), 99);
    // The picture is looked for in the test's folder, so that is made the current one before the
    // command runs.
    QDir::setCurrent(Folder);
    w->menus().item(QStringLiteral("mnuRenderColorList"))->trigger();
    const QImage image(Folder + QStringLiteral("ColorList.bmp"));
    ASSERT_FALSE(image.isNull());
    // 99 colours at 5 pixels each make the width of 495.
    EXPECT_EQ(image.size(), QSize(495, 150));
    // Each stripe: a black outline around its colour.
    const QColor inside = QColor::fromRgb(Color32(std::as_const(GraphColors)[10]));
    EXPECT_EQ(image.pixelColor(52, 70).rgb(), inside.rgb());
    EXPECT_EQ(image.pixelColor(50, 70), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(54, 70), QColor(Qt::black));
}
