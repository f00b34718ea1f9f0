// The default widths of the main window show the widest values whole: the
// results grid's columns in every time format the session can have, with
// three-digit laps and positions, ten-minute times and gaps, and the flag box
// beside a docked map. The ellipsis is only for a column the user narrowed.

#include "MainFixture.h"

#include "grid/ResultsOptions.h"
#include "main/SessionStatus.h"
#include "model/Orders.h"
#include "model/Registry.h"

#include <QDir>
#include <QFontMetrics>
#include <QSplitter>

namespace {

class DefaultWidths : public MainTest {
protected:
    void SetUp() override
    {
        MainTest::SetUp();
        W = MakeWindow({QStringLiteral("lapvane"), QStringLiteral("-OFFLINE")});
        W->resize(1200, 500);
        W->show();
        M = W->sgdSessionResults->gridModel();
    }

    // A car at the end of the running order with the given place.
    TCompetitorInfo& AddCar(const char* number, int32_t rank)
    {
        const int32_t i = FindOrAddCompetitor(QString::fromLatin1(number), -1, true);
        if (Scoreboards[0].length() == 0)
            Scoreboards[0].setLength(1);
        Scoreboards[0].append({i, 0});
        TCompetitorInfo& c = LiveCompetitors[i];
        c.Rank = rank;
        c.Status = QStringLiteral("Active");
        return c;
    }

    // Where a cell's text is cut: the columns whose widest text does not fit, with the text.
    QStringList CutCells() const
    {
        QStringList cut;
        QFont bold = W->sgdSessionResults->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        for (int c = 0; c < M->colCount(); ++c) {
            const int width = W->sgdSessionResults->colWidth(c);
            if (width == 0)
                continue;
            for (int r = 0; r < M->gridRowCount(); ++r) {
                const QString text = M->cell(c, r);
                // The painter keeps 1 pixel at the left and 5 at the right; the grid line takes one.
                if (fm.horizontalAdvance(text) + 7 > width)
                    cut << M->title(c) + QStringLiteral(": ") + text;
            }
        }
        return cut;
    }

    TfrmMain* W = nullptr;
    TResultsGridModel* M = nullptr;
};

TEST_F(DefaultWidths, ResultsColumnsFitTheWidestValuesOfEveryFormat)
{
    const bool minutesBefore = ShowMinutes;
    struct Format {
        const char* name;
        bool minutes;
        int32_t resolution;
        int32_t decimals;
        const char* runType;
    };
    const Format formats[] = {
        {"race, minutes, 4 decimals", true, 10, 4, "R"},
        {"race, seconds, 4 decimals", false, 10, 4, "R"},
        {"race, minutes, 3 decimals", true, 1, 3, "R"},
        {"practice, minutes, 4 decimals", true, 10, 4, "P"},
        {"practice, seconds, 3 decimals", false, 1, 3, "P"},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        ResetModelState();
        ShowMinutes = f.minutes;
        LiveSessionInfo.RunType = QString::fromLatin1(f.runType);
        LiveSessionInfo.TimeResolution = f.resolution;
        LiveSessionInfo.NullTime = f.decimals;
        const int64_t second = 1000 * int64_t(f.resolution);
        // The team car, and a car a ten-minute lap and nearly ten minutes behind it on the same lap.
        TCompetitorInfo& own = AddCar("1", 1);
        own.Laps = 999;
        own.ElapsedTime = 7200 * second;
        own.LastLapTime = 90 * second;
        own.BestLapTime = 90 * second;
        TCompetitorInfo& far = AddCar("999", 123);
        far.Laps = 999;
        far.ElapsedTime = own.ElapsedTime + 599 * second + second * 9999 / 10000;
        far.LastLapTime = 600 * second;
        far.BestLapTime = 600 * second - 1;
        far.PitStops = 99;
        far.LastLapSpeed = 999.9;
        far.BestLapSpeed = 999.9;
        TeamCars = QStringLiteral("1");
        W->setTeamCar();
        W->SetResultTitles(qApp);
        W->UpdateDisplays();
        ASSERT_GE(M->gridRowCount(), 3);
        const QStringList cut = CutCells();
        EXPECT_TRUE(cut.isEmpty()) << "cut at the default widths: " << cut.join(QStringLiteral(" | ")).toStdString();
    }
    // What the user sees, for a look at the cells.
    W->grab().save(QDir::tempPath() + QStringLiteral("/lapvane-results-widths.png"));
    TeamCars.clear();
    ShowMinutes = minutesBefore;
}

// The flag box beside the status grid keeps room for the widest flag name
// when a docked map takes the width of the results panel.
TEST_F(DefaultWidths, FlagBoxShowsTheWidestFlagBesideADockedMap)
{
    W->resize(640, 480);
    for (const char* flag : {"K", "Y", "U"}) {
        SCOPED_TRACE(flag);
        LiveSessionInfo.TrackStatus = QString::fromLatin1(flag);
        LiveSessionInfo.SessionState = QStringLiteral("In Progress");
        W->UpdateDisplays();
        QCoreApplication::processEvents();
        const TPitStatusBox* box = W->findChild<TPitStatusBox*>(QStringLiteral("imgPitStatus"));
        ASSERT_TRUE(box);
        const QString text = box->text();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(text), box->width() - 4) << text.toStdString();
    }
}

} // namespace
