// The printed map page: its comparison title by rule, the session line and
// document title, the positions from the printer's resolution and the
// margins, the document closed on every path, and "Print" from the map's
// menu writing a PDF.

#include "MapFixture.h"
#include "main/MainFixture.h"

#include "shell/StartupWindows.h"
#include "model/Registry.h"
#include "platform/ui/ImageView.h"
#include "trackmap/CarTracker.h"
#include "trackmap/MapLegend.h"
#include "trackmap/MapPrint.h"
#include "util/NumberText.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFile>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QTextItem>

#include <cmath>
#include <stdexcept>

namespace {

// A page of 8.5 × 11 inches at 600 pixels per inch that keeps the texts drawn on it.
class TextPage : public QPaintDevice {
public:
    // One piece of text as it reached the engine, with the point size of the font it was drawn in.
    struct Text {
        QPoint At; // baseline start
        QString Words;
        int PointSize;
    };
    // Records text and swallows the other drawing calls it overrides, so a whole map page can be
    // drawn on it while the tests look at the words and their places.
    class Engine : public QPaintEngine {
    public:
        // Claiming all features makes the painter pass its calls on without replacing them by
        // simpler ones.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        // Must be true, otherwise the painter does not become active and draws nothing.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // State changes are ignored, so a recorded position is the one passed to the engine, with
        // no transformation applied to it.
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawRects(const QRect*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            // The engine gets the left end of the baseline, not the top of the text. Tests that
            // need the top subtract the font's ascent.
            Texts.push_back({p.toPoint(), item.text(), item.font().pointSize()});
        }
        Type type() const override { return QPaintEngine::User; }
        // Kept in drawing order. The page test relies on this when it takes the first and the last
        // two entries.
        std::vector<Text> Texts;
    };
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Text>& Texts() const { return m_engine.Texts; }
    // Looks for the whole text, not a part of it, and gives the first match or null. The pointer
    // stays valid until more text is drawn, since the vector may then move.
    const Text* Find(const QString& words) const
    {
        for (const Text& t : m_engine.Texts) {
            if (t.Words == words)
                return &t;
        }
        return nullptr;
    }

protected:
    // Describes the sheet to the painter and to QFontMetrics: 8.5 × 600 = 5100 by 11 × 600 = 6600
    // pixels, or about 216 by 279 millimetres. All four resolutions are 600, so a font of 10
    // points is about 10 × 600 / 72 = 83 pixels high.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 5100;
        case PdmHeight:
            return 6600;
        case PdmWidthMM:
            return 216;
        case PdmHeightMM:
            return 279;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The toolkit reads this ratio as a whole number multiplied by a fixed scale, so the
            // scale itself stands for a ratio of 1.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Mutable because paintEngine() is const but has to hand out an engine that can be changed.
    mutable Engine m_engine;
};

// Sets up a session with three cars. Their times all differ, so a title shows which car and which
// kind of lap it was built from.
class MapPrint : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        // The expected texts are written with a point, whatever separator the system uses.
        SetDecimalSeparator(QLatin1Char('.'));
        // One unit per millisecond, which gives lap times three decimals.
        DisplaySessionInfo.TimeResolution = 1;
        DisplaySessionInfo.EventName = QStringLiteral("Spring Cup");
        DisplaySessionInfo.TrackName = QStringLiteral("Lakeside");
        DisplaySessionInfo.SessionCode = QStringLiteral("R1");
        DisplaySessionInfo.TODText = QStringLiteral("14:05:00");
        DisplaySessionInfo.ElapsedSeconds = 3723.5;
        DisplaySessionInfo.RunType = QStringLiteral("P");
        // Best lap, optimal lap, rolling lap (ms): each car its own times.
        Car("7", "Ann", "Driver", 83456, 82001, 83100);
        Car("12", "Bob", "Racer", 84000, 82500, 83900);
        Car("3", "Cy", "Pilot", 85100, 83333, 84444);
        // A copy of car 7, taken after its times have been filled in. Later changes to the
        // competitor list do not reach it.
        OwnCar = LiveCompetitors[0];
        OwnCar.ClassNr = 0;
        OptimalLap.LapTime = 81234;
        // Overall P1 is car 12 while the class leader below is car 3, so a title that used the
        // wrong one of the two would be noticed.
        Order(DisplayOrder, {1, 0, 2}); // P1 12, P2 7, P3 3
        ClassLeaders.setLength(1);
        ClassLeaders[0].LeaderIndex = 2;
        lv::PrintMarginTop = 0.5;
        lv::PrintMarginLeft = 0.5;
    }
    void TearDown() override
    {
        // The tests install dialogs that refer to their own local variables, so the hook is
        // emptied before the next test.
        MapPrintDialog = {};
        MapTest::TearDown();
    }
    void Car(const char* number, const char* first, const char* last, int best, int optimal, int rolling)
    {
        const int32_t c = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        // The reference is taken after the car has been added, since adding may move the list's
        // storage.
        TCompetitorInfo& car = LiveCompetitors[c];
        car.FirstName = QString::fromLatin1(first);
        car.LastName = QString::fromLatin1(last);
        car.BestLap.LapTime = best;
        car.OptimalLap.LapTime = optimal;
        car.BestRollingLap.LapTime = rolling;
        // Copied after each car, so both lists have the same cars at the same indexes.
        DisplayCompetitors = LiveCompetitors;
    }
    // An order array: entry 0 is no position, then the competitor indexes given.
    static void Order(TArrayOfScoreboard& order, std::initializer_list<int32_t> cars)
    {
        // Starts from a fresh array, so nothing is left over from an earlier order.
        order = TArrayOfScoreboard();
        // One entry more than there are cars, because positions count from 1. {1, 0, 2} gives
        // length 4, with entry 1 holding competitor 1.
        order.setLength(int32_t(cars.size()) + 1);
        int32_t k = 1;
        for (int32_t c : cars)
            order[k++].CompetitorIndex = c;
    }
};

// Goes through the title rules as a table. Without a comparison type there is no title, even with
// two cars chosen. With a type, the choice of two cars comes first, and after that each type has
// its own opponent: P1 for the best and the rolling lap, the optimal lap or the class leader for
// the splits.
TEST_F(MapPrint, TitleByTheFirstRuleThatApplies)
{
    enum Kind { Default, BestLap, Splits, Rolling };
    struct Case {
        const char* what;
        Kind kind;
        bool compare2Cars;
        bool vsP1;
        const char* runType;
        int ownRank;
        const char* order; // competitor indexes of DisplayOrder's entries 1, 2, … (0 is car 7, 1 car 12, 2 car 3)
        int leader;        // the class leader's index
        const char* regNr2;
        const char* title;
    };
    // Car 7 is always the first car, and the opponent varies. With own rank 1 and order "012"
    // outside a race, entry 1 is car 7 itself, so entry 2, car 12, is taken. In a race with the
    // same order the opponent comes from Scoreboards[1] instead, where entry 1 is car 3.
    const Case cases[] = {
        {"default, telemetry or two laps", Default, false, false, "P", 2, "102", 2, "3", ""},
        {"two cars without a comparison type", Default, true, false, "P", 2, "102", 2, "3", ""},
        {"best lap, not P1: P1", BestLap, false, false, "P", 2, "102", 2, "3",
         "Best Lap Comparison: Car #7 (83.456) Vs. Car #12 (84.000)"},
        {"best lap, own car P1 outside a race: entry 2", BestLap, false, false, "Q", 1, "012", 2, "3",
         "Best Lap Comparison: Car #7 (83.456) Vs. Car #12 (84.000)"},
        {"best lap, own car P1, one car in the order: entry 1", BestLap, false, false, "Q", 1, "0", 2, "3",
         "Best Lap Comparison: Car #7 (83.456) Vs. Car #7 (83.456)"},
        {"best lap in a race: overall P1", BestLap, false, false, "R", 1, "012", 2, "3",
         "Best Lap Comparison: Car #7 (83.456) Vs. Car #3 (85.100)"},
        {"best lap without an order", BestLap, false, false, "P", 2, "", 2, "3", ""},
        {"best lap, two cars", BestLap, true, false, "P", 2, "102", 2, "3",
         "Best Lap Comparison: Car #7 (83.456) Vs. Car #3 (85.100)"},
        {"best lap, two cars, one unknown", BestLap, true, false, "P", 2, "102", 2, "99", ""},
        {"splits against the optimal lap", Splits, false, false, "P", 2, "102", 2, "3",
         "Best Splits Comparison: Car #7 (82.001) Vs. Optimal Lap (81.234)"},
        {"splits vs P1", Splits, false, true, "P", 2, "102", 2, "3",
         "Best Splits: Car #7 (82.001) vs. P1 - #3 (83.333)"},
        {"splits vs P1 without a class leader", Splits, false, true, "P", 2, "102", -1, "3",
         "Best Splits Comparison: Car #7 (82.001) Vs. Optimal Lap (81.234)"},
        {"splits, two cars", Splits, true, true, "P", 2, "102", 2, "12",
         "Best Splits Comparison: Car #7 (82.001) Vs. Car #12 (82.500)"},
        {"rolling lap: P1", Rolling, false, false, "P", 2, "102", 2, "3",
         "Best Rolling Lap: Car #7 (83.100) vs. P1 - Car #12 (83.900)"},
        {"rolling lap, two entries or fewer: competitor 0", Rolling, false, false, "P", 2, "1", 2, "3",
         "Best Rolling Lap: Car #7 (83.100) vs. P1 - Car #7 (83.100)"},
        {"rolling lap, two cars", Rolling, true, false, "P", 2, "102", 2, "3",
         "Best Rolling Lap Comparison: Car #7 (83.100) Vs. Car #3 (84.444)"},
    };
    Order(Scoreboards[1], {2, 1, 0}); // the race's overall order
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplaySessionInfo.RunType = QString::fromLatin1(c.runType);
        OwnCar.Rank = c.ownRank;
        const QByteArray order(c.order);
        DisplayOrder = TArrayOfScoreboard();
        // "102" gives length 4 with entries 1, 0 and 2. The empty string gives length 1, the
        // unused entry 0 alone, which stands for a session without an order.
        DisplayOrder.setLength(int32_t(order.size()) + 1);
        for (int k = 0; k < order.size(); ++k)
            DisplayOrder[k + 1].CompetitorIndex = order[k] - '0';
        // An index of -1 means the class has no leader.
        ClassLeaders[0].LeaderIndex = c.leader;
        TComparisonChoice choice;
        // At most one of the three flags is set, and none for Default.
        choice.VsBestLap = c.kind == BestLap;
        choice.VsBestSplits = c.kind == Splits;
        choice.VsBestRollingLap = c.kind == Rolling;
        choice.Compare2Cars = c.compare2Cars;
        choice.VsP1 = c.vsP1;
        choice.RegNr1 = QStringLiteral("7");
        choice.RegNr2 = QString::fromLatin1(c.regNr2);
        EXPECT_EQ(ComparisonTitle(choice).toStdString(), c.title);
    }
    // Looking the compare cars up added none.
    EXPECT_EQ(LiveCompetitors.length(), 3);
}

TEST_F(MapPrint, LapTimesSessionLineAndDocumentTitle)
{
    // Milliseconds to seconds: 83456 / 1000.
    EXPECT_EQ(ComparisonLapTime(83456), QStringLiteral("83.456"));
    EXPECT_EQ(ComparisonLapTime(4123456), QStringLiteral("4123.460")); // six significant digits
    // Ten units per millisecond, so 834567 / 10000 = 83.4567 and a fourth decimal is shown.
    DisplaySessionInfo.TimeResolution = 10;
    EXPECT_EQ(SessionTimeDecimals(DisplaySessionInfo), 4);
    EXPECT_EQ(ComparisonLapTime(834567), QStringLiteral("83.4567"));
    DisplaySessionInfo.TimeResolution = 0; // counts as 1
    EXPECT_EQ(ComparisonLapTime(83456), QStringLiteral("83.456"));

    // The elapsed 3723.5 seconds are 1 × 3600 + 2 × 60 + 3.5, written as 1:02:03.500.
    EXPECT_EQ(ComparisonSessionLine(), QStringLiteral("Spring Cup-Lakeside [R1] Printed at: 14:05:00 SessionTime:1:02:03.500"));
    // The last name stands before the first name, without a comma.
    EXPECT_EQ(PrintDocumentTitle(QStringLiteral("7"), OwnCar), QStringLiteral("Car #7 - Driver Ann (Spring Cup R1)"));
}

TEST_F(MapPrint, MarginsInPrinterPixels)
{
    struct Case {
        int ppi;
        double inches;
        int pixels;
    };
    // The product is rounded, and an exact half goes to the even number: 96 × 0.3 = 28.8 gives 29,
    // 100 × 0.125 = 12.5 gives 12 and 100 × 0.375 = 37.5 gives 38.
    for (const Case& c : {Case{600, 0.5, 300}, Case{1200, 0.5, 600}, Case{300, 0.25, 75}, Case{96, 0.3, 29},
                          Case{100, 0.125, 12}, Case{100, 0.375, 38}, Case{600, 0, 0}}) {
        EXPECT_EQ(PrintMarginPixels(c.ppi, c.inches), c.pixels) << c.ppi << " " << c.inches;
    }
}

// An oval of 1200 one-metre points.
void AddRoundTrack()
{
    // Stops one step short of the full turn, so the start point is not repeated. Point 0 lies at
    // (150, 0) and point 300 at (0, 100).
    for (int i = 0; i < 1200; ++i) {
        const double t = 2 * M_PI * i / 1200;
        TrackPoints.push_back({double(i), 150 * std::cos(t), 100 * std::sin(t), 0, false});
    }
}

// A map window with a round track, the primary map.
class MapPrintWindow : public MapPrint {
protected:
    void SetUp() override
    {
        MapPrint::SetUp();
        // The order matters: the window first, then the track points, then a resize that fits the
        // track into the window, and last the scale, which is then that of the finished fit.
        OpenMap(600, 400);
        AddRoundTrack();
        Map->FormResize();
        ScreenScale = Map->View.Scale;
    }
    QAction* Item(const char* name)
    {
        auto* a = Map->findChild<QAction*>(QString::fromLatin1(name));
        // A wrong name is reported here with its text, and null is returned.
        EXPECT_TRUE(a) << name;
        return a;
    }
    // The fit before printing. Tests compare with it afterwards, since printing changes the view
    // for a time.
    double ScreenScale = 0;
};

TEST_F(MapPrintWindow, PagePositionsFromResolutionAndMargins)
{
    // Checks the item without a click. setChecked does not send the action's triggered signal.
    Item("mnuDisplayTypeVsBestLap")->setChecked(true);
    TextPage page;
    const QString title = PrintDocumentTitle(QStringLiteral("7"), OwnCar);
    {
        // The painter lives in its own block, so it has finished with the page before the texts
        // are examined.
        QPainter p(&page);
        DrawMapPrintPage(*Map, p, title);
        EXPECT_EQ(Map->View.PrintTop, 0);
    }
    // Back on screen: the window's own fit.
    EXPECT_DOUBLE_EQ(Map->View.Scale, ScreenScale);

    QFont font;
    // Turns a recorded baseline back into the top of the line, with the font measured at the
    // page's resolution. It changes the shared font's size, so code that needs a certain size
    // afterwards sets it again.
    const auto top = [&](const TextPage::Text* t) {
        font.setPointSize(t->PointSize);
        return t->At.y() - QFontMetrics(font, &page).ascent();
    };
    const QString header = MapPrintHeader();
    EXPECT_EQ(header, QApplication::applicationDisplayName() + QStringLiteral(" - Track Map"));
    // Margins of 0.5 inch at 600 pixels per inch: the header at (300, 300), 10 points.
    ASSERT_GE(page.Texts().size(), 5u);
    const TextPage::Text& head = page.Texts().front();
    EXPECT_EQ(head.Words, header);
    EXPECT_EQ(head.PointSize, 10);
    EXPECT_EQ(head.At.x(), 300);
    EXPECT_EQ(top(&head), 300);
    font.setPointSize(10);
    // The next line starts below the margin of 300 plus the height of the header's font of 10
    // points.
    const int below = 300 + QFontMetrics(font, &page).height();
    // Title and session line under it, 8 points.
    const TextPage::Text* heading = page.Find(QStringLiteral("Best Lap Comparison: Car #7 (83.456) Vs. Car #12 (84.000)"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->PointSize, 8);
    EXPECT_EQ(heading->At.x(), 300);
    EXPECT_EQ(top(heading), below);
    const TextPage::Text* session = page.Find(ComparisonSessionLine());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->PointSize, 8);
    // Set again because the height of an 8-point line is used for the session line and both footer
    // lines.
    font.setPointSize(8);
    const int h = QFontMetrics(font, &page).height();
    EXPECT_EQ(top(session), below + h);
    // The footer: the header at the foot, the document title above it, both 8 points.
    const TextPage::Text& foot = page.Texts().back();
    // The document title is drawn last although it stands above the footer line.
    EXPECT_EQ(foot.Words, title);
    EXPECT_EQ(foot.PointSize, 8);
    // The foot is measured from the page's edge, 6600, and not from a margin: two lines up for the
    // title, one for the header text.
    EXPECT_EQ(top(&foot), 6600 - 2 * h);
    const TextPage::Text& footer = page.Texts()[page.Texts().size() - 2];
    EXPECT_EQ(footer.Words, header);
    EXPECT_EQ(footer.PointSize, 8);
    EXPECT_EQ(top(&footer), 6600 - h);
}

TEST_F(MapPrintWindow, DefaultDisplayPrintsAnEmptyTitleLine)
{
    // The display types outside the comparisons give no title.
    for (const char* type : {"mnuDisplayTypeTelemetry", "mnuCompare2Laps", "mnuDisplayTypeDefault"}) {
        // The radio group keeps one type checked at a time. Default comes last, so the page below
        // is drawn with the default display.
        Item(type)->setChecked(true);
        const TComparisonChoice choice = MapComparisonChoice(*Map);
        EXPECT_FALSE(choice.VsBestLap || choice.VsBestSplits || choice.VsBestRollingLap) << type;
        EXPECT_TRUE(ComparisonTitle(choice).isEmpty()) << type;
    }
    TextPage page;
    {
        QPainter p(&page);
        DrawMapPrintPage(*Map, p, QStringLiteral("doc"));
    }
    // Header, the empty title, the session line, footer and document title.
    QStringList words;
    for (const TextPage::Text& t : page.Texts())
        words << t.Words;
    // The comparison titles all contain this word, so none of them was drawn.
    EXPECT_EQ(words.filter(QStringLiteral("Comparison")).size(), 0);
    EXPECT_TRUE(page.Find(ComparisonSessionLine()));
    EXPECT_TRUE(page.Find(QStringLiteral("doc")));
}

// If drawing fails halfway, the error must still reach the caller and the printer's document must
// still be ended.
TEST_F(MapPrintWindow, ThrowingPageStillClosesTheDocument)
{
    const QString file = Folder + QStringLiteral("thrown.pdf");
    {
        // The printer goes out of scope before the file is read.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        bool drawn = false;
        EXPECT_THROW(PrintMapDocument(printer,
                                      [&](QPainter& p) {
                                          p.drawText(QPoint(100, 100), QStringLiteral("half a page"));
                                          // Set just before the throw, to show that the error came
                                          // from the page and not from an earlier failure to start
                                          // printing.
                                          drawn = true;
                                          throw std::runtime_error("no ink");
                                      }),
                     std::runtime_error);
        EXPECT_TRUE(drawn);
        // Active would mean that the document is still open.
        EXPECT_NE(printer.printerState(), QPrinter::Active);
    }
    // The partly drawn page was written as a whole document.
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // A complete PDF ends with this mark, so a file cut off in the middle would fail.
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
}

TEST_F(MapPrintWindow, PrintItemWritesAPdf)
{
    QAction* print = Item("mnuPrint");
    ASSERT_TRUE(print);
    // The item has to be in the map's menu itself, not just exist somewhere below the window.
    ASSERT_TRUE(Map->ppmMenu->actions().contains(print));
    const QString file = Folder + QStringLiteral("map.pdf");
    int dialogs = 0;
    // Stands in for the print dialog: it sends the output to a PDF file, and true means that the
    // user accepted.
    MapPrintDialog = [&](QPrinter& printer) {
        ++dialogs;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    };
    Item("mnuDisplayTypeVsBestSplits")->setChecked(true);
    print->trigger();
    EXPECT_EQ(dialogs, 1);
    // Problems with printing are told through messages, so an empty list belongs to a good run.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('|')).toStdString();
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_GT(bytes.size(), 1000);
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    EXPECT_EQ(Map->View.PrintTop, 0);
    // The page is drawn with the map's own view, so it must be back at the window's fit
    // afterwards.
    EXPECT_DOUBLE_EQ(Map->View.Scale, ScreenScale);

    // Cancelled: nothing.
    QFile::remove(file);
    // False is a cancelled dialog. The earlier file was removed just before, so a file found now
    // would come from this second click.
    MapPrintDialog = [&](QPrinter&) { return false; };
    print->trigger();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Printing with a car that is not in the session tells the user which one it is, switches the
// comparison off and prints nothing.
TEST_F(MapPrintWindow, UnknownCompareCarShowsItsMessageAndUnchecks)
{
    QAction* compare = Item("mnuCompare2Cars");
    ASSERT_TRUE(compare);
    const QString file = Folder + QStringLiteral("none.pdf");
    // Would accept and write a file, so the missing file below shows that the page was not printed
    // and not that the dialog was declined.
    MapPrintDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    };
    Item("mnuDisplayTypeVsBestLap")->setChecked(true);
    compare->setChecked(true);
    // Set by hand, since checking the item in code does not ask for the two cars as a click does.
    Map->RegNr1 = QStringLiteral("12");
    Map->RegNr2 = QStringLiteral("99");
    Item("mnuPrint")->trigger();
    EXPECT_EQ(Messages, QStringList{QStringLiteral("Car #2:99 not valid for comparison")});
    EXPECT_FALSE(compare->isChecked());
    EXPECT_FALSE(QFileInfo::exists(file));
    // The lookup of car 99 must not have added it as a fourth competitor.
    EXPECT_EQ(LiveCompetitors.length(), 3);

    // Both known: the page is printed.
    Messages.clear();
    // The refusal has unchecked the item, so it is switched on again.
    compare->setChecked(true);
    Map->RegNr2 = QStringLiteral("3");
    Item("mnuPrint")->trigger();
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(compare->isChecked());
    EXPECT_TRUE(QFileInfo::exists(file));
}

// The primary map as the program makes it: drawing in the main window's panel.
class MapPrintMain : public MainTest {
protected:
    // Starts from clean map state and a settings folder of its own. The track map is installed
    // before the test makes its windows, so that they come up with it.
    void SetUp() override
    {
        MainTest::SetUp();
        ResetTrackMapState();
        Config.Use(Folder + QStringLiteral("config"));
        InstallTrackMap();
        RegisterMapLegend();
        // An empty result is a cancelled file dialog, and the timed question is answered with no,
        // so nothing waits for a user.
        MapDialogs.OpenFile = [](const QString&, const QString&, const QString&, const QString&) {
            return std::optional<QString>();
        };
        MapDialogs.TimedQuestion = [](const QString&, int) { return false; };
    }
    void TearDown() override
    {
        // The dialog hook goes first, as it refers to the finished test's variables.
        MapPrintDialog = {};
        CloseWindow();
        DestroyStartupWindows();
        // The pointer is null when the window is already gone, and deleting null does nothing.
        delete frmCarTracker.data();
        TrackMapHooks = {};
        MainTest::TearDown();
        // Reset once the windows are gone, so none of them can still change the shared state.
        ResetTrackMapState();
        Config.Restore();
    }

    // Points the program at a settings folder inside the test's own folder until Restore is
    // called.
    TOwnConfigFolder Config;
};

TEST_F(MapPrintMain, PrimaryMapPrintsAPageAndShowsItsLegend)
{
    // The main window comes before the startup windows, because the map draws into one of its
    // panels.
    TfrmMain* w = MakeWindow();
    CreateStartupWindows();
    w->resize(1200, 800);
    w->show();
    ASSERT_TRUE(frmCarTracker);
    TfrmCarTracker* map = frmCarTracker;
    // The map draws on the main window's own image and not on one in a separate window.
    ASSERT_EQ(map->MapImage, w->imgTrackmap);
    AddRoundTrack();
    // Fits the track points added just before. The scale is read after this, so it can be compared
    // once the page has been printed.
    map->FormResize();
    const double scale = map->View.Scale;

    const QString file = Folder + QStringLiteral("primary.pdf");
    MapPrintDialog = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    };
    QAction* print = map->findChild<QAction*>(QStringLiteral("mnuPrint"));
    ASSERT_TRUE(print);
    print->trigger();
    QFile pdf(file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_GT(pdf.size(), 1000);
    EXPECT_TRUE(pdf.readAll().trimmed().endsWith("%%EOF"));
    EXPECT_DOUBLE_EQ(map->View.Scale, scale);

    // The main window's "Map Legend" shows the same window as the map's "Legend".
    ASSERT_TRUE(frmLegend);
    // A colour the legend would hardly have by itself, so finding it there shows that the legend
    // takes its background from the map.
    map->Style.BGColor = clMaroon;
    w->menus().item(QStringLiteral("mnuMapLegend"))->trigger();
    ASSERT_TRUE(frmLegend->isVisible());
    // Redraws now, so the pixel below is read from a picture made with the new colour.
    frmLegend->UpdateDisplay();
    EXPECT_EQ(QColor(frmLegend->imgLegend->bitmap().pixel(630, 330)), QColor(0x80, 0, 0));
}

} // namespace
