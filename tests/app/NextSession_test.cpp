// The next session in one run of the whole program, as a race engineer meets
// it: each session is a new run of the feed simulator on the same port. The
// previous session's database is kept under a dated name, its flag periods,
// time-card laps and last announcement do not carry over, "Combine Q Sessions"
// joins qualifying to qualifying only; and File > New > Database with every
// window that shows a table of the session database open leaves each of them
// reading the new file.

#include "app/WholeProgram.h"

#include "analysis/DriveTimesReport.h"
#include "analysis/StintReport.h"
#include "feedsim/FeedServer.h"
#include "feedsim/RaceGenerator.h"
#include "platform/Database.h"
#include "platform/ui/DataGrid.h"
#include "popups/FlagTimes.h"
#include "popups/TimeCard.h"
#include "setup/DataNavigator.h"
#include "setup/DatabasePage.h"
#include "setup/SetupWindow.h"
#include "util/ui/DatasetModel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTabWidget>
#include <QTest>

#include <cmath>

namespace {

using namespace lv::feedsim;

int64_t Count(lv::Database& db, const QString& sql)
{
    lv::Statement st = db.prepare(sql);
    return st.isValid() && st.step() == lv::Statement::Row ? st.int64Value(0) : -1;
}

// A session of `cars` cars of the given kind, with no weather (fewer records).
GeneratorOptions Session(SessionType type, int cars, double hours, uint64_t seed)
{
    GeneratorOptions o;
    o.session = type;
    o.cars = cars;
    o.sections = 3;
    o.durationHours = hours;
    o.seed = seed;
    o.weather = false;
    return o;
}

class NextSession : public WholeProgram {
protected:
    // The program block with its feed: the main window connects to the simulator at its first showing.
    TfrmMain* StartConnected()
    {
        EXPECT_TRUE(FeedIni(Server.port()).updateFile());
        return Start({QStringLiteral("lapvane")});
    }

    // The first session: served from its first record once the program connects.
    void ServeFirst(const GeneratorOptions& options, double speed = 0)
    {
        Server.setGenerator(options, speed);
        ASSERT_TRUE(Server.start());
    }

    // The session served now has been sent to its end, and every byte the
    // simulator sent has arrived and been decoded.
    bool AllDecoded(TfrmMain* w) const
    {
        return Server.streamFinished() && FeedArrival(w).Decoded(m_sentBefore + Server.bytesStreamed());
    }

    // The next session: the simulator runs again on the same port, and the
    // program's input thread reconnects to it.
    void ServeNext(const GeneratorOptions& options, double speed = 0)
    {
        m_sentBefore += Server.bytesStreamed();
        Server.stop();
        Server.setGenerator(options, speed);
        ASSERT_TRUE(Server.start());
    }

    // The session database files kept under a dated name beside the live one.
    QStringList KeptDatabases() const
    {
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        return QDir(DatabaseFolder).entryList({base + QStringLiteral("_\?\?\?\?-\?\?-\?\?_\?\?\?\?\?\?*.abs")}, QDir::Files,
                                              QDir::Name);
    }

    // File > "Configuration", then the Database tab.
    static TDatabasePage* OpenDatabasePage(TfrmMain* w)
    {
        w->menus().item(QStringLiteral("mnuConfiguration"))->trigger();
        if (!frmSetup)
            return nullptr;
        frmSetup->pgMain->setCurrentWidget(frmSetup->Tab(QStringLiteral("tabDatabase")));
        return frmSetup->findChild<TDatabasePage*>();
    }

    // The time card of every car, filled by its Refresh (F6).
    static TfrmTimeCard* RefreshedAllCarsCard()
    {
        if (frmTimeCard().empty() || !frmTimeCard().back())
            return nullptr;
        TfrmTimeCard* card = frmTimeCard().back();
        if (!card->menus().checked("mnuShowAll"))
            card->menus().item("mnuShowAll")->trigger();
        card->menus().item("mnuRefresh")->trigger();
        return card;
    }

    // The competitors' completed laps, as the card's rows come from them.
    static int LapsInModel()
    {
        int laps = 0;
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors)) {
            if (c.CarNumber.isEmpty() || c.CarNumber.startsWith(QLatin1Char('P')))
                continue;
            for (const TLapTimes& lap : std::as_const(c.LapTimes))
                laps += lap.Lap > 0;
        }
        return laps;
    }

    FeedServer Server;
    qint64 m_sentBefore = 0;
};

// Practice, then the race: nothing of the practice shows in the race's
// windows, and the practice's rows stay in the file it had, kept aside.
TEST_F(NextSession, PracticeThenRaceCarriesNothingOverAndKeepsThePracticeDatabase)
{
    // The practice's yellow comes and goes, its announcements with it; it
    // ends green, so that the race's green is the next green period.
    GeneratorOptions practice = Session(SessionType::Practice, 6, 0.5, 21);
    practice.stopAfterSec = 1250;
    GeneratorOptions race = Session(SessionType::Race, 4, 0.1, 22);
    race.yellowFlag = false;
    race.stopAfterSec = 300;
    ServeFirst(practice);
    TfrmMain* w = StartConnected();
    w->menus().item(QStringLiteral("mnuFlagTimes"))->trigger();
    ASSERT_TRUE(frmFlagTimes && frmFlagTimes->isVisible());
    ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
    w->menus().item(QStringLiteral("mnuTimeCard"))->trigger();
    TfrmTimeCard* card = RefreshedAllCarsCard();
    ASSERT_TRUE(card);
    ASSERT_EQ(card->DataSource->rowCount(), LapsInModel());
    ASSERT_GT(card->DataSource->rowCount(), 24);
    CommitSessionDatabase();
    ASSERT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return frmFlagTimes->DataSource->rowCount() == 3;
    })) << "green, yellow, green: " << frmFlagTimes->DataSource->rowCount();
    EXPECT_TRUE(w->txtAnnouncements->text().contains(QStringLiteral("GREEN FLAG"))) << w->txtAnnouncements->text().toStdString();
    const QString live = dbSession->fileName();
    EXPECT_TRUE(KeptDatabases().isEmpty());

    ServeNext(race);
    ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("R1.L"));
    CommitSessionDatabase();

    // The practice's database is kept under a dated name with its rows; the
    // race's starts empty in the file the practice had.
    EXPECT_EQ(dbSession->fileName(), live);
    const QStringList kept = KeptDatabases();
    ASSERT_EQ(kept.size(), 1) << kept.join(u' ').toStdString();
    lv::Database practiceFile;
    lv::Database::OpenOptions readOnly;
    readOnly.readOnly = true;
    ASSERT_TRUE(practiceFile.open(DatabaseFolder + kept[0], readOnly)) << practiceFile.lastError().toStdString();
    EXPECT_EQ(Count(practiceFile, QStringLiteral("SELECT count(*) FROM SessionInfo WHERE SessionCode = 'P1.L'")), 1);
    EXPECT_GT(Count(practiceFile, QStringLiteral("SELECT count(*) FROM SessionLog")), 24);
    EXPECT_EQ(Count(practiceFile, QStringLiteral("SELECT count(*) FROM FlagTimes")), 3);
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SELECT count(*) FROM SessionInfo WHERE SessionCode = 'P1.L'")), 0);
    EXPECT_GT(Count(*dbSession, QStringLiteral("SELECT count(*) FROM SessionLog")), 0);

    // The race's opening green is a period of its own, in Flag Times too.
    ASSERT_EQ(FlagList.length(), 1);
    EXPECT_EQ(FlagList[0].TrackStatus, QStringLiteral("G"));
    EXPECT_EQ(Count(*dbSession, QStringLiteral("SELECT count(*) FROM FlagTimes")), 1);
    lv::DatasetModel* flags = frmFlagTimes->DataSource;
    ASSERT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return flags->database() == dbSession && flags->rowCount() == 1;
    })) << flags->rowCount();
    EXPECT_EQ(flags->rawValue(0, flags->fieldIndex(QStringLiteral("TrackStatus"))).toString(), QStringLiteral("G"));

    // The time card holds the race's laps alone once refreshed.
    card = RefreshedAllCarsCard();
    ASSERT_TRUE(card);
    EXPECT_GT(LapsInModel(), 0);
    EXPECT_EQ(card->DataSource->rowCount(), LapsInModel());
    const int elapsed = card->DataSource->fieldIndex(QStringLiteral("ElapsedTime"));
    ASSERT_GE(elapsed, 0);
    for (int r = 0; r < card->DataSource->rowCount(); ++r)
        EXPECT_LE(card->DataSource->rawValue(r, elapsed).toDouble(), race.stopAfterSec + 1) << "row " << r;

    // The line under the map no longer shows the practice's last announcement.
    EXPECT_FALSE(w->txtAnnouncements->text().contains(QStringLiteral("GREEN FLAG")))
        << w->txtAnnouncements->text().toStdString();
}

// "Combine Q Sessions" (checked on a fresh installation) joins a qualifying
// session to the qualifying before it, never to a practice: after a first
// session of 8 cars, a qualifying of 5 shows its 5 cars, or keeps the 8 (and
// any new ones) when combined.
TEST_F(NextSession, CombineQSessionsJoinsQualifyingToQualifyingOnly)
{
    struct Case {
        const char* name;
        SessionType first;
        bool combined;
    } cases[] = {
        {"practice, then qualifying", SessionType::Practice, false},
        {"qualifying, then qualifying", SessionType::Qualifying, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_sentBefore = 0;
        ServeFirst(Session(k.first, 8, 0.05, 31));
        TfrmMain* w = StartConnected();
        ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuCombineQ")));
        ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
        ASSERT_EQ(LiveCompetitors.length(), 8);

        GeneratorOptions qualifying = Session(SessionType::Qualifying, 5, 0.05, 32);
        qualifying.sessionCode = "Q2.L";
        ServeNext(qualifying);
        ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
        ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("Q2.L"));
        w->UpdateDisplays();
        if (k.combined) {
            EXPECT_GE(LiveCompetitors.length(), 8) << "the first qualifying's cars stay";
        } else {
            EXPECT_EQ(LiveCompetitors.length(), 5) << "only the qualifiers";
            EXPECT_EQ(CarRows(w), 5);
        }
        // The next case starts a program of its own.
        Server.stop();
        CloseWindow();
        DestroyStartupWindows();
        delete frmCarTracker.data();
        DeleteParentlessWindows();
        CloseSessionDatabases();
        ResetModelState();
    }
}

// Seconds of a clock text "h:mm:ss" or "mm:ss", with its sign.
double ClockSeconds(QString text)
{
    text = text.trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    double seconds = 0;
    for (const QString& part : text.split(QLatin1Char(':')))
        seconds = seconds * 60 + part.toDouble();
    return negative ? -seconds : seconds;
}

// The green time of a generated session up to its elapsed second `at`.
double GreenUpTo(const RaceGenerator& session, const GeneratorOptions& options, double at)
{
    const double ticksPerSecond = options.ticksPerMs * 1000.0;
    double green = 0;
    for (const FlagPeriodTruth& p : session.truth().flags) {
        if (p.flag != 'G')
            continue;
        const double start = double(p.startElapsed) / ticksPerSecond;
        const double end = p.endElapsed < 0 ? at : std::min(at, double(p.endElapsed) / ticksPerSecond);
        green += std::max(0.0, end - start);
    }
    return green;
}

// Two qualifying sessions joined by "Combine Q Sessions": the main window's
// Green counts the second session's own green time from its own start, never
// below zero, through its yellow and to its end, while the first's cars stay.
TEST_F(NextSession, JoinedQualifyingCountsItsOwnGreenTime)
{
    ServeFirst(Session(SessionType::Qualifying, 6, 0.1, 51));
    TfrmMain* w = StartConnected();
    ASSERT_TRUE(w->menus().checked(QStringLiteral("mnuCombineQ")));
    ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("Q1.L"));
    ASSERT_GT(LiveSessionInfo.ElapsedSeconds, 300);
    w->UpdateDisplays();
    ASSERT_EQ(w->StatusModel->cell(3, 0), QStringLiteral("Green"));

    GeneratorOptions second = Session(SessionType::Qualifying, 4, 0.05, 52);
    second.sessionCode = "Q2.L";
    RaceGenerator truth(second);
    truth.generateAll();
    ServeNext(second, 30);
    int seen = 0;
    double lowest = 0;
    double worst = 0;
    QString worstAt;
    ASSERT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        if (LiveSessionInfo.SessionCode == QLatin1String("Q2.L")) {
            const QString shown = w->StatusModel->cell(3, 1);
            const double green = ClockSeconds(shown);
            lowest = std::min(lowest, green);
            const double own = GreenUpTo(truth, second, LiveSessionInfo.ElapsedSeconds);
            if (std::abs(green - own) > worst) {
                worst = std::abs(green - own);
                worstAt = shown + QStringLiteral(" at ") + QString::number(LiveSessionInfo.ElapsedSeconds)
                    + QStringLiteral(" s, own green ") + QString::number(own);
            }
            ++seen;
        }
        return AllDecoded(w);
    })) << FeedArrival(w).Progress(Server);
    EXPECT_GT(seen, 5);
    EXPECT_GE(lowest, 0);
    EXPECT_LE(worst, 2.0) << worstAt.toStdString();
    w->UpdateDisplays();
    EXPECT_NEAR(ClockSeconds(w->StatusModel->cell(3, 1)), GreenUpTo(truth, second, 1e9), 2.0);
    EXPECT_GE(LiveCompetitors.length(), 6) << "the first qualifying's cars stay";
}

std::string Sorted(const QSet<QString>& items)
{
    QStringList list(items.begin(), items.end());
    list.sort();
    return list.join(u' ').toStdString();
}

// The cars of the stint report's rows.
QSet<QString> StintCars(const TfrmStintReport& report)
{
    QSet<QString> cars;
    const int car = report.DataSource->fieldIndex(QStringLiteral("Car"));
    for (int r = 0; r < report.DataSource->rowCount(); ++r)
        cars << report.DataSource->rawValue(r, car).toString().trimmed();
    return cars;
}

// The session codes of the rows the Database page's table grid shows.
QSet<QString> ShownSessionCodes(const TDatabasePage& page)
{
    QSet<QString> codes;
    const int code = page.dsSelectedTable->fieldIndex(QStringLiteral("SessionCode"));
    for (int r = 0; code >= 0 && r < page.dsSelectedTable->rowCount(); ++r)
        codes << page.dsSelectedTable->rawValue(r, code).toString();
    return codes;
}

// The time card's title, the stint report (Alt+F2) and the Database page of
// File > Configuration, once filled, follow the next session and File > New >
// Database as the results grid does: no Refresh, no picking the table again.
TEST_F(NextSession, TimeCardStintReportAndDatabasePageFollowWithoutAClick)
{
    ServeFirst(Session(SessionType::Practice, 6, 0.1, 61));
    TfrmMain* w = StartConnected();
    ASSERT_TRUE(WaitFor([&] { return AllDecoded(w); })) << FeedArrival(w).Progress(Server);
    ASSERT_EQ(LiveSessionInfo.SessionCode, QStringLiteral("P1.L"));
    const QSet<QString> practiceCars = [] {
        QSet<QString> cars;
        for (const TCompetitorInfo& c : std::as_const(LiveCompetitors))
            cars << c.CarNumber;
        return cars;
    }();
    CommitSessionDatabase();

    // Each filled once, by hand, in the practice.
    w->menus().item(QStringLiteral("mnuTimeCard"))->trigger();
    TfrmTimeCard* card = RefreshedAllCarsCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->windowTitle().contains(QStringLiteral(" P1.L at "))) << card->windowTitle().toStdString();
    w->menus().item(QStringLiteral("mnuStintReport"))->trigger();
    ASSERT_TRUE(frmStintReport);
    frmStintReport->menus().item("mnuIncludeAllCars")->trigger();
    ASSERT_EQ(StintCars(*frmStintReport), practiceCars);
    TDatabasePage* page = OpenDatabasePage(w);
    ASSERT_TRUE(page);
    page->pgDatabaseTables->setCurrentWidget(page->tabTables);
    page->cbxTables->setCurrentText(QStringLiteral("SessionLog"));
    ASSERT_EQ(ShownSessionCodes(*page), QSet<QString> {QStringLiteral("P1.L")});

    // The race: each shows it once it has laps.
    GeneratorOptions race = Session(SessionType::Race, 4, 0.2, 62);
    RaceGenerator raceTruth(race);
    raceTruth.generateAll();
    QSet<QString> raceCars;
    for (const auto& car : raceTruth.truth().cars)
        raceCars << QString::fromStdString(car.number);
    ServeNext(race, 30);
    const auto rowsInFile = [] {
        CommitSessionDatabase();
        return Count(*dbSession, QStringLiteral("SELECT count(*) FROM SessionLog"));
    };
    EXPECT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return LiveSessionInfo.SessionCode == QLatin1String("R1.L") && StintCars(*frmStintReport) == raceCars;
    })) << Sorted(StintCars(*frmStintReport));
    EXPECT_TRUE(card->windowTitle().contains(QStringLiteral(" R1.L at "))) << card->windowTitle().toStdString();
    EXPECT_FALSE(card->windowTitle().contains(QStringLiteral("P1.L"))) << card->windowTitle().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return ShownSessionCodes(*page) == QSet<QString> {QStringLiteral("R1.L")}
            && page->dsSelectedTable->rowCount() == rowsInFile();
    })) << page->dsSelectedTable->rowCount() << " rows shown";

    // File > New > Database mid-race: the page reads the new file's rows as they come.
    ASSERT_FALSE(Server.streamFinished()) << "the race ends after New Database";
    w->menus().item(QStringLiteral("mnuNewDatabase"))->trigger();
    const int64_t before = rowsInFile();
    EXPECT_TRUE(WaitFor([&] {
        const int64_t rows = rowsInFile();
        return rows > before && page->dsSelectedTable->database() && page->dsSelectedTable->rowCount() == rows;
    })) << page->dsSelectedTable->rowCount() << " rows shown of " << rowsInFile();
}

// File > New > Database in the middle of a race with every window open that
// shows a table of the session database: the display ticks go on, and each
// window reads the new file (the rows the race writes after the command).
TEST_F(NextSession, NewDatabaseWithEveryDataSetWindowOpen)
{
    // The yellow comes after the command: its periods are the new file's rows.
    GeneratorOptions race = Session(SessionType::Race, 5, 0.2, 41);
    race.yellowAtFraction = 0.5;
    race.yellowLaps = 1;
    ServeFirst(race, 40);
    TfrmMain* w = StartConnected();
    ASSERT_TRUE(WaitFor([] { return LiveSessionInfo.ElapsedSeconds > 10 && FlagList.length() == 1; }));

    w->menus().item(QStringLiteral("mnuFlagTimes"))->trigger();
    w->menus().item(QStringLiteral("mnuTimeCard"))->trigger();
    w->menus().item(QStringLiteral("mnuDriveTimes"))->trigger();
    w->menus().item(QStringLiteral("mnuStintReport"))->trigger();
    ASSERT_TRUE(frmFlagTimes && frmDriveTimesReport && frmStintReport && !frmTimeCard().empty());
    TDatabasePage* page = OpenDatabasePage(w);
    ASSERT_TRUE(page);
    CommitSessionDatabase();
    page->cbxTables->setCurrentText(QStringLiteral("FlagTimes"));
    page->pgDatabaseTables->setCurrentWidget(page->tabCustomQuery);
    page->edtCustomQuery->setText(QStringLiteral("SELECT * FROM FlagTimes"));
    QTest::keyClick(page->edtCustomQuery, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return frmFlagTimes->DataSource->rowCount() == 1;
    }));
    ASSERT_EQ(page->dsSelectedTable->rowCount(), 1);
    ASSERT_EQ(page->dsCustomQuery->rowCount(), 1);
    ASSERT_LT(LiveSessionInfo.ElapsedSeconds, 0.5 * 720) << "the yellow came before the command";

    const QString live = dbSession->fileName();
    const lv::Database* connection = dbSession;
    w->menus().item(QStringLiteral("mnuNewDatabase"))->trigger();
    ASSERT_EQ(KeptDatabases().size(), 1);
    EXPECT_EQ(dbSession->fileName(), live);
    EXPECT_EQ(dbSession, connection) << "the windows' connection object stays";

    // The race goes on to its end in the new file, the displays drawing all along.
    ASSERT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return AllDecoded(w);
    })) << FeedArrival(w).Progress(Server);
    CommitSessionDatabase();
    const int64_t periods = Count(*dbSession, QStringLiteral("SELECT count(*) FROM FlagTimes"));
    ASSERT_GE(periods, 2) << "the yellow and the green after it";

    // Flag Times reads the new file's periods.
    EXPECT_TRUE(WaitFor([&] {
        w->UpdateDisplays();
        return frmFlagTimes->DataSource->database() == dbSession && frmFlagTimes->DataSource->rowCount() == periods;
    })) << frmFlagTimes->DataSource->rowCount() << " of " << periods;

    // The Database page shows the chosen table and the query from the new file: its Refresh reads the rows since.
    ASSERT_TRUE(page->dsSelectedTable->database());
    ASSERT_TRUE(page->dsCustomQuery->database());
    QTest::mouseClick(page->navSelectedTable->button(QStringLiteral("nbRefresh")), Qt::LeftButton);
    QTest::mouseClick(page->navCustomQuery->button(QStringLiteral("nbRefresh")), Qt::LeftButton);
    EXPECT_EQ(page->dsSelectedTable->rowCount(), periods);
    EXPECT_EQ(page->dsCustomQuery->rowCount(), periods);

    // The reports and the card refresh from the session on the new file.
    const int before = frmDriveTimesReport->RefreshCount;
    frmDriveTimesReport->RefreshDriveTimes();
    EXPECT_EQ(frmDriveTimesReport->RefreshCount, before + 1);
    frmStintReport->RefreshStintTimes();
    EXPECT_TRUE(frmStintReport->DataSource->database());
    TfrmTimeCard* card = RefreshedAllCarsCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->DataSource->rowCount(), LapsInModel());
}

} // namespace
