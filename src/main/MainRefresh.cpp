// The main window's display refresh: caption, session status, results rows,
// the results columns and the grid's mouse actions, and the options.

#include "main/MainWindow.h"

#include "feed/FastestLaps.h"
#include "feed/FeedGlobals.h"
#include "feed/InputThread.h"
#include "feed/Replay.h"
#include "feed/TimeGear.h"
#include "grid/CellText.h"
#include "grid/ColumnKeys.h"
#include "grid/ResultsOptions.h"
#include "shell/KestraBridgeHooks.h"
#include "main/MenuItems.h"
#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "main/ResultsGridView.h"
#include "main/SessionStatus.h"
#include "model/DisplayState.h"
#include "model/FuelPlan.h"
#include "model/Globals.h"
#include "model/LapDeltas.h"
#include "model/LapFlags.h"
#include "model/Orders.h"
#include "model/Registry.h"
#include "model/SessionDatabase.h"
#include "model/TimeCardTable.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Docking.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "util/DateTime.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"
#include "util/TimeFormat.h"
#include "util/ui/FormState.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Keeps the main window's texts, status grid, results grid and announcements in step with the
// feed, and applies menu clicks to the program's options. A tick first runs its sync steps, which
// publish the display set and work out the status and the row order, then draws the displays that
// need it, either at once or one per event loop turn. The sync methods store their result in
// members such as m_status and m_rows, and the draw methods only show it, so a draw without its
// sync shows the previous result. Menu marks are the source of the options: toggleMenuItem copies
// them into globals before one refresh. The mouse handlers leave the clicked cell in PopupCol and
// PopupRow for the column editing and status methods.
const QString kApplicationTitle = QStringLiteral("Lapvane");

// The feed's built-in server, for which the caption names no server.
const QString kDefaultFeedAddress = QStringLiteral("127.0.0.1");

// Titles a race starts with; SetResultTitles chooses between this list and the next by the run
// type. Both lists keep "Nr" at index 2, the column setPopUpSource falls back to when it finds no
// such title.
const QStringList kRaceTitles = {
    QStringLiteral("CK"), QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("Laps"),
    QStringLiteral("LapTime"), QStringLiteral("Gap"), QStringLiteral("Diff"), QStringLiteral("Gap2Us"),
    QStringLiteral("LSP"), QStringLiteral("Pits"), QStringLiteral("Status"), QStringLiteral("P2P"), QStringLiteral("Tire"),
};
const QStringList kOtherTitles = {
    QStringLiteral("CK"), QStringLiteral("P"), QStringLiteral("Nr"), QStringLiteral("Name"), QStringLiteral("FastTime"),
    QStringLiteral("LapTime"), QStringLiteral("Laps"), QStringLiteral("FL"), QStringLiteral("Gap"),
    QStringLiteral("Gap2Us"), QStringLiteral("Proj."), QStringLiteral("Status"), QStringLiteral("Tire"),
};

// The column's own width sample from the key registry; none for the grid's default.
QString widthSample(const QString& title)
{
    // An unknown title gives an empty string, which SizeColumnsToSamples takes as the sign to size
    // the column by the default time sample.
    const TColumnKey* key = FindColumnKey(title);
    return key ? key->WidthSample.toString() : QString();
}

// Takes out one occurrence wherever it stands, not just at the front: "K12" becomes "12", while a
// text without the character stays as it is. The callers use it to turn the text of a "Nr" cell
// back into a plain car number.
void removeFirstOf(QString& s, QChar c)
{
    const qsizetype i = s.indexOf(c);
    if (i >= 0)
        s.remove(i, 1);
}

} // namespace

// ---- the tick ------------------------------------------------------------------------

void TfrmMain::createDisplays()
{
    // The display set is published before the other steps because syncResultRows builds its row
    // order from DisplayCompetitors and DisplayOrder. UpdateScoreboard repeats these steps in the
    // same order, without the session status, for a redraw outside the tick.
    m_tick.addSync(QStringLiteral("display set"), [] { PublishDisplaySet(); });
    m_tick.addSync(QStringLiteral("session status"), [this] { syncSessionStatus(); });
    m_tick.addSync(QStringLiteral("fastest laps"), [] { SyncFastestLapTimes(); });
    m_tick.addSync(QStringLiteral("results rows"), [this] { syncResultRows(); });

    // The status grid shows the session clock: it draws at every tick.
    m_statusDisplay.Name = QStringLiteral("main window: session status");
    m_statusDisplay.Draw = [this](const TDisplayView&) { drawSessionStatus(); };
    m_statusDisplay.Shown = [this] { return isVisible(); };
    // The tick is handed the address of a member, so the display objects must stay in place for as
    // long as the tick may use them.
    m_tick.add(&m_statusDisplay);

    m_resultsDisplay.Name = QStringLiteral("main window: results");
    m_resultsDisplay.Reset = [this] { ClearResults(); };
    // Announcements are masked out: a change set that brings nothing but new lines does not cause
    // the whole results grid to be written again.
    m_resultsDisplay.Note = [](const TDisplayChanges& c) { return c.has(dcAll & ~dcAnnouncements); };
    m_resultsDisplay.Draw = [this](const TDisplayView&) { drawResults(); };
    m_resultsDisplay.Shown = [this] { return isVisible(); };
    m_tick.add(&m_resultsDisplay);

    // The list keeps its lines over a new session.
    m_announcementsDisplay.Name = QStringLiteral("main window: announcements");
    // Note does more than answer whether to draw: it moves the texts into m_newAnnouncements,
    // where they wait for drawAnnouncements.
    m_announcementsDisplay.Note = [this](const TDisplayChanges& c) {
        for (const QString& text : c.Announcements)
            m_newAnnouncements.append(text);
        // The line under the map shows the new session's announcements only.
        if (c.has(dcSessionCleared))
            txtAnnouncements->clear();
        // Set after the clearing above, so a change set that both starts a session and brings a
        // line ends with that line showing.
        if (!c.LatestFeedAnnouncement.isEmpty())
            txtAnnouncements->setText(c.LatestFeedAnnouncement);
        // Lines still waiting from an earlier change set also ask for a draw, not just the ones
        // added now.
        return !m_newAnnouncements.isEmpty();
    };
    m_announcementsDisplay.Draw = [this](const TDisplayView&) { drawAnnouncements(); };
    m_tick.add(&m_announcementsDisplay);
}

void TfrmMain::NoteChanges(const TDisplayChanges& changes)
{
    m_tick.note(changes);
}

// One timed refresh. The display timer is off while it runs, so the timer cannot start a second
// refresh inside the first, and it is switched on again after an exception too. A hidden window
// returns before the timer is touched.
void TfrmMain::triggerUpdateDisplays(bool sliced)
{
    if (!isVisible())
        return;
    tmrDisplay->setEnabled(false);
    try {
        QAction* closeFile = m_menu.item(QStringLiteral("mnuCloseFile"));
        QAction* replay = m_menu.item(QStringLiteral("mnuReplay"));
        // The read position of an open replay file shows in the menu's caption.
        const bool replayOpen = closeFile && closeFile->isEnabled() && Replay;
        const QString replayCaption = replayOpen ? replayMenuCaption() : QStringLiteral("&Replay");
        // Compared first so that the action is changed only when its text differs, since setting a
        // new text makes Qt update the menu.
        if (replay && replay->text() != replayCaption)
            replay->setText(replayCaption);
        refreshDisplays(false, sliced);
    } catch (...) {
        // An exception leaves refreshDisplays before it clears the busy flag; without this reset
        // each later refresh would return at its busy check.
        if (FeedProcessor)
            FeedProcessor->DisplayBusy = false;
    }
    tmrDisplay->setEnabled(true);
}

namespace {

// The venue, run and session code of the feed, in the form the captions show them.
QString SessionCaption()
{
    const TSessionInfo& s = LiveSessionInfo;
    return ReadableText(LiveTrackData.Venue) + QLatin1Char(' ') + ReadableText(s.RunName) + QStringLiteral(" (")
        + ReadableText(s.SessionCode) + QLatin1Char(')');
}

} // namespace

// Puts the title together from left to right: program and session, connection state, data sources,
// session filter in front, tow filter at the end. It only reads state, so refreshDisplays can call
// it at each tick, which also replaces any error text or SetCaption text from before.
QString TfrmMain::buildCaption() const
{
    const TSessionInfo& s = LiveSessionInfo;
    QString caption = kApplicationTitle + QStringLiteral(" (V") + VersionText + QStringLiteral(") - ")
        + SessionCaption() + (s.Metric ? QStringLiteral(" METRIC") : QString());

    // The alert window adds its part once it exists.
    if (InputThread) {
        // The socket's own address is preferred; the primary address stands in while the socket
        // has none.
        const QString address = InputThread->SocketAddress().isEmpty() ? InputThread->PrimaryAddr()
                                                                        : InputThread->SocketAddress();
        // The warning needs both links down: with the bridge connected, a missing feed connection
        // alone does not show it.
        if (!InputThread->Connected() && !KestraBridgeConnected())
            caption += QLatin1Char('[') + address + QStringLiteral(" NOT CONNECTED]");
        else if (address != kDefaultFeedAddress)
            caption += QStringLiteral(" * Connected to: ") + address;
    }

    // Each source is added with a leading space, which the joining below relies on. " KESTRA" and
    // " RP" give " KESTRA RP", trimmed to "KESTRA RP", and the caption gets " (KESTRA+RP)". A
    // source name with a space inside would be split by the plus sign.
    QString sources;
    if (KestraBridgeActive())
        sources += QStringLiteral(" KESTRA");
    if (TimeGear) {
        if (TimeGear->ZevloSeen)
            sources += QStringLiteral(" ZEVLO");
        if (TimeGear->RPSeen)
            sources += QStringLiteral(" RP");
        if (TimeGear->PiTelemetrySeen)
            sources += QStringLiteral(" $P");
    }
    if (!sources.isEmpty())
        caption += QStringLiteral(" (") + sources.trimmed().replace(QLatin1Char(' '), QLatin1Char('+')) + QLatin1Char(')');
    if (!SessionFilter.isEmpty())
        caption.prepend(QStringLiteral("[ ") + SessionFilter + QStringLiteral(" ONLY ] "));
    if (TowFilterEnabled) {
        // The gap is divided by 1000 and by the session's resolution to get seconds, and a
        // resolution of zero or less counts as 1 to avoid a division by zero. A gap of 1500 at
        // resolution 1 reads "1.50s", as does 15000 at resolution 10.
        const int32_t res = s.TimeResolution > 0 ? s.TimeResolution : 1;
        caption += QStringLiteral(" Tow Filter Enabled (")
            + QString::number(MinimumCleanGap / 1000.0 / res, 'f', 2) + QStringLiteral("s )");
    }
    return caption;
}

// The forced refresh: it never slices, so the tick has been run to its end when this returns,
// unless the window is hidden or another refresh is busy.
void TfrmMain::UpdateDisplays()
{
    refreshDisplays(true);
}

// Runs one tick under DisplayLock. Without slicing, or when forced, all drawing happens in this
// call; otherwise the tick is only begun here and drawDisplaySlice finishes it from a timer. The
// busy flag is clear whenever endDisplayTick is called, and it must be cleared on each way out
// after it was set.
void TfrmMain::refreshDisplays(bool force, bool sliced)
{
    if (!isVisible())
        return;
    QElapsedTimer timer;
    timer.start();
    QMutexLocker lock(&DisplayLock);
    // The flag belongs to the feed processor when there is one, and the window's own flag stands
    // in before that. drawDisplaySlice chooses in the same way, so the two agree on which flag
    // they use.
    bool& busy = FeedProcessor ? FeedProcessor->DisplayBusy : m_displayBusy;
    if (busy)
        return;
    busy = true;
    // The leftover windows of a sliced tick are drawn now, and the slice timer is stopped so that
    // it does not fire for a tick that is already finished.
    if (m_tick.drawing()) {
        // A tick still handing out its windows ends before the next begins.
        if (m_sliceTimer)
            m_sliceTimer->stop();
        while (m_tick.drawNext()) {
        }
        busy = false;
        // Closes the old tick with its own commit and time before the new one starts.
        endDisplayTick();
        busy = true;
        // Restarted so the time spent on the leftover windows is not counted in the new tick.
        timer.start();
    }
    setWindowTitle(buildCaption());

    // The session clock moves without any change being noted, so the status display is marked for
    // drawing by hand at each tick.
    m_tick.invalidate(&m_statusDisplay);
    if (!sliced || force) {
        m_tick.run(force);
        busy = false;
        m_tickSeconds = timer.nsecsElapsed() / 1e9;
        endDisplayTick();
        return;
    }
    // With every window open a tick's drawing and painting together took over
    // 100 ms; one window at a time, the event loop (the feed, the user) gets
    // its turn between them.
    m_tick.begin();
    busy = false;
    m_tickSeconds = timer.nsecsElapsed() / 1e9;
    // The timer is made on first use and owned by the window. With an interval of zero it fires
    // once the event loop has dealt with the events already waiting, which gives the feed and the
    // user their turn between two windows.
    if (!m_sliceTimer) {
        m_sliceTimer = new QTimer(this);
        m_sliceTimer->setSingleShot(true);
        m_sliceTimer->setInterval(0);
        connect(m_sliceTimer, &QTimer::timeout, this, [this] { drawDisplaySlice(); });
    }
    // Beginning a tick may leave nothing to draw; then the tick ends here, as no slice would come
    // to end it.
    if (m_tick.drawing())
        m_sliceTimer->start();
    else
        endDisplayTick();
}

// Draws one display of a begun tick and starts the timer again until none is left, then ends the
// tick. The lock and the busy flag are held for just the one draw, so other work can take the lock
// between slices.
void TfrmMain::drawDisplaySlice()
{
    // When the window was hidden between two slices the chain stops here. The tick stays
    // unfinished until the next refreshDisplays of the visible window draws the rest.
    if (!isVisible() || !m_tick.drawing())
        return;
    QElapsedTimer timer;
    timer.start();
    bool& busy = FeedProcessor ? FeedProcessor->DisplayBusy : m_displayBusy;
    {
        QMutexLocker lock(&DisplayLock);
        busy = true;
        try {
            m_tick.drawNext();
        } catch (...) {
            // The flag is cleared before the exception goes on; left set, it would block all later
            // refreshes.
            busy = false;
            throw;
        }
        busy = false;
    }
    // Added up over the slices, so m_tickSeconds holds drawing time alone and not the pauses
    // between slices.
    m_tickSeconds += timer.nsecsElapsed() / 1e9;
    if (m_tick.drawing())
        m_sliceTimer->start();
    else
        endDisplayTick();
}

void TfrmMain::endDisplayTick()
{
    // The session's rows reach the database at least once per refresh.
    QElapsedTimer commit;
    commit.start();
    CommitSessionDatabase();
    // The meter gets milliseconds, while the refresh time below is in seconds: a commit of
    // 5,000,000 ns is 5 here and 0.005 there.
    if (m_tick.PassMeter)
        m_tick.PassMeter(QStringLiteral("session database commit"), double(commit.nsecsElapsed()) / 1e6);
    // Drawing and commit together: 0.030 s of slices and a commit of 0.005 s give 0.035.
    LastRefreshSeconds = m_tickSeconds + commit.nsecsElapsed() / 1e9;
}

// Computes the status from the menu marks, the feed state and the clock, and stores it in m_status
// for drawSessionStatus. It does not write the status cells itself, but it may change a menu mark,
// the fuel window's finish lap and the session record.
void TfrmMain::syncSessionStatus()
{
    try {
        TSessionStatusInput in;
        in.UseSystemClock = m_menu.checked(QStringLiteral("mnuUseSystemClock"));
        in.SessionTime = m_menu.checked(QStringLiteral("mnuSessionTime"));
        in.TimedRace = m_menu.checked(QStringLiteral("mnuTimedRace"));
        in.TimeDistanceRace = m_menu.checked(QStringLiteral("mnuTimeDistanceRace"));
        QAction* closeFile = m_menu.item(QStringLiteral("mnuCloseFile"));
        in.ReplayFileOpen = closeFile && closeFile->isEnabled();
        in.FeedConnected = InputThread && InputThread->Connected();
        in.Now = DateTimeNow();
        // The title of column 2 is itself an input: a click on that column changes the title in
        // sgdSessionStatusClick, and the computation reads it back here.
        in.Column2Title = StatusModel->cell(2, 0);
        in.FuelWindowFinishLap = FuelWindowFinishLap;

        // Computing the status writes the clock and laps to go back into the session record.
        m_status = UpdateSessionInfo(in);
        m_statusComputed = true;
        if (m_status.SwitchToTimeDistanceRace)
            m_menu.setChecked(QStringLiteral("mnuTimeDistanceRace"), true);
        FuelWindowFinishLap = m_status.FuelWindowFinishLap;
        // A clock that moved reaches the windows in this same tick.
        bool moved = false;
        // Compared with the cells as they stand, before drawSessionStatus writes the new ones;
        // after the draw there would be no difference left to find. Cells the result did not set
        // are skipped.
        for (int c = 0; c < 6; ++c)
            moved = moved || (m_status.CellSet[size_t(c)] && m_status.Cells[size_t(c)] != StatusModel->cell(c, 1));
        if (moved) {
            TDisplayChanges clock;
            clock.add(dcClock);
            m_tick.note(clock);
        }
    } catch (...) {
        // Keeps drawSessionStatus from showing a result that was only partly computed; the cells
        // keep their last texts until a later computation succeeds.
        m_statusComputed = false;
        setWindowTitle(QStringLiteral("Error in UpdateSessionInfo"));
        ErrorLog.writeLine(QStringLiteral("*** Error in UpdateSessionInfo"));
    }
}

void TfrmMain::UpdateSessionStatus()
{
    syncSessionStatus();
    drawSessionStatus();
}

void TfrmMain::drawSessionStatus()
{
    // Only what the computation set is written. A picture text without a colour keeps the present
    // colour, and a colour without a text keeps the present text.
    if (m_statusComputed) {
        const TSessionStatusResult& r = m_status;
        for (int c = 0; c < 6; ++c) {
            if (r.CellSet[size_t(c)])
                StatusModel->setCell(c, 1, r.Cells[size_t(c)]);
        }
        if (r.PictureSet || r.PictureColorSet)
            imgPitStatus->setStatus(r.PictureSet ? r.PictureText : imgPitStatus->text(),
                                    r.PictureColorSet ? r.PictureColor : imgPitStatus->color());
    }

    // A new announcement stands out for two seconds after the last line. The
    // highlight is a state of its own, so a highlight colour changed meanwhile
    // still ends on time.
    if (m_announcementHighlighted && (DateTimeNow() - LastAnnouncementTime) * 86400.0 > 2.0) {
        // The two times are in days, so their difference times 86400 is in seconds: 0.00003 days
        // is 2.592 s, past the limit of two. The check sits here because the status is drawn at
        // every tick, even when no new line arrives.
        m_announcementHighlighted = false;
        QPalette p = lstAnnouncements->palette();
        p.setColor(QPalette::Base, QColor::fromRgb(Color32(WindowColor)));
        // The text contrasts with the list's own colour, in either theme.
        p.setColor(QPalette::Text, QColor::fromRgb(Color32(ContrastTextColor(WindowColor, clBlack))));
        lstAnnouncements->setPalette(p);
        lstAnnouncements->scrollToTop();
    }
}

// ---- results rows ---------------------------------------------------------------------

void TfrmMain::syncResultsOptions()
{
    // Copies the menu marks into ResultsOptions and the grid's colouring flags. drawResults calls
    // it first, since writeResultRow hands ResultsOptions to the model for each row.
    TResultsOptions& o = ResultsOptions;
    o.FullName = m_menu.checked(QStringLiteral("mnuFullName"));
    o.ShowAsSpeed = m_menu.checked(QStringLiteral("mnuResultsShowAsSpeed"));
    o.LiveGapOnTrack = m_menu.checked(QStringLiteral("mnuLiveGapOnTrack"));
    o.IncludeTowCar = m_menu.checked(QStringLiteral("mnuIncludeTowCar"));
    static const char* const kLtr[] = {"mnuLTRAverageLap", "mnuLTRBestLap", "mnuLTRLastLap",
                                       "mnuLTRP1AverageLap", "mnuLTRP1BestLap", "mnuLTRP1LastLap"};
    // The mode is the position in the list above, so the order of the names must not change. With
    // just "mnuLTRP1BestLap" marked the mode is 4; with several marked the first one wins, and
    // with none it stays 0.
    o.LTRMode = 0;
    for (int i = 0; i < 6; ++i) {
        if (m_menu.checked(QString::fromLatin1(kLtr[i]))) {
            o.LTRMode = i;
            break;
        }
    }
    sgdSessionResults->ShadeRows = m_menu.checked(QStringLiteral("mnuShadeRows"));
    sgdSessionResults->CarColorRows = m_menu.checked(QStringLiteral("mnuCarColorRows"));
    sgdSessionResults->HeatMap = m_menu.checked(QStringLiteral("mnuHeatMap"));
}

// Decides by the Classes menu whether a car gets a row. The menu counts only with at least two
// classes, and a class without an item of its own is shown, so a car never disappears because its
// class is not in the menu yet.
bool TfrmMain::classShown(const TCompetitorInfo& c) const
{
    if (ClassLeaders.length() <= 1)
        return true;
    const QAction* classes = m_menu.item(QStringLiteral("mnuClasses"));
    if (!classes || !classes->menu())
        return true;
    for (const QAction* a : classes->menu()->actions()) {
        if (a->property("classItem").toBool() && a->text() == c.ClassName)
            return a->isChecked();
    }
    return true;
}

// Compares the section names with the copy from the last call and then renews the copy. The answer
// is therefore true only once per change: a second caller would take it away from drawResults,
// which rebinds the columns on it. Names in another order count as a change too.
bool TfrmMain::trackSectionsChanged()
{
    const DynArray<TSectionData>& sections = LiveTrackData.Sections;
    bool changed = int(m_sectionNames.size()) != sections.length();
    if (!changed) {
        for (int32_t i = 0; i < sections.length(); ++i) {
            if (m_sectionNames[size_t(i)] != sections[i].Name) {
                changed = true;
                break;
            }
        }
    }
    if (changed) {
        m_sectionNames.clear();
        for (const TSectionData& s : sections)
            m_sectionNames.push_back(s.Name);
    }
    return changed;
}

// Writes one car into a grid row, with the session record of the replay while one is running. The
// index points into DisplayCompetitors, the published set, and not into LiveCompetitors. If a
// column fails, its number, row and title go to the window's caption.
void TfrmMain::writeResultRow(int row, int32_t competitorIndex)
{
    TResultsGridModel* m = sgdSessionResults->gridModel();
    const TSessionInfo& session = ReplayState.Replaying ? ReplayState.SessionInfo : LiveSessionInfo;
    const TRowWriteResult r = m->writeRow(row, competitorIndex, std::as_const(DisplayCompetitors)[competitorIndex],
                                          session, ResultsOptions);
    if (r.FirstErrorColumn >= 0)
        setWindowTitle(QStringLiteral("Error UpdateResultLine for each column - ") + QString::number(r.FirstErrorColumn)
                       + QLatin1Char(':') + QString::number(row) + QStringLiteral(" - ") + m->title(r.FirstErrorColumn)
                       + QStringLiteral(" column"));
}

void TfrmMain::clearResultRow(int row)
{
    sgdSessionResults->gridModel()->clearRow(row);
}

// Redraws the results outside the tick, for a change that should show at once. It publishes the
// display set first, because the rows are written from that copy and would otherwise still show
// the old values.
void TfrmMain::UpdateScoreboard()
{
    PublishDisplaySet();
    SyncFastestLapTimes();
    syncResultRows();
    drawResults();
}

// Plans which car goes to which row and keeps the plan in m_rows; nothing is drawn here. The input
// holds pointers to the competitors and the order, so a second build with the same input sees the
// data as repaired in between.
void TfrmMain::syncResultRows()
{
    try {
        TRowOrderInput in;
        in.Competitors = &DisplayCompetitors;
        in.Order = &DisplayOrder;
        in.Qualifying = ReplayState.Replaying ? &ReplayState.Scoreboards[1] : &Scoreboards[1];
        in.NonTow = ReplayState.Replaying ? &ReplayState.Scoreboards[3] : &Scoreboards[3];
        in.QRankLap = QRankLap;
        in.ClassShown = [this](const TCompetitorInfo& c) { return classShown(c); };
        // The first marked item decides: QRankPlus before NonTowRank before QRank. With none of
        // them marked the input keeps its default mode.
        if (m_menu.checked(QStringLiteral("mnuSortByQRankPlus")))
            in.Mode = TRowOrderMode::QRankPlus;
        else if (m_menu.checked(QStringLiteral("mnuSortByNTR")))
            in.Mode = TRowOrderMode::NonTowRank;
        else if (m_menu.checked(QStringLiteral("mnuSortbyQRank")))
            in.Mode = TRowOrderMode::QRank;
        // Improvements are asked for only while the grid has an "Imp" column.
        in.Improvements = sgdSessionResults->gridModel()->indexOfTitle(u"Imp") >= 0;
        m_rows = BuildResultRowOrder(in, m_menu.checked(QStringLiteral("mnuSortScoreboard")));
        // The mark is taken off when the lap this order needs is missing, so the menu does not
        // claim an order that cannot be made.
        if (m_rows.QRankLapMissing)
            m_menu.setChecked(QStringLiteral("mnuSortByQRankPlus"), false);
        ApplyRowOrderRepairs(m_rows, DisplayCompetitors, DisplayOrder);
        if (m_rows.RebuildOrder)
            BuildDisplayOrder();
        // A car that moved shows at its new place in this refresh, not as an empty row until the next.
        if (m_rows.RebuildOrder || !m_rows.OrderRepairs.empty()) {
            m_rows = BuildResultRowOrder(in, m_menu.checked(QStringLiteral("mnuSortScoreboard")));
            ApplyRowOrderRepairs(m_rows, DisplayCompetitors, DisplayOrder);
        }
        ImprovementList = m_rows.ImprovementList;
    } catch (...) {
        // Drops a plan that may be half built, so drawResults does not write rows from it.
        m_rows = {};
        setWindowTitle(QStringLiteral("Error in UpdateScoreboard"));
        ErrorLog.writeLine(QStringLiteral("*** Error in UpdateScoreboard"));
    }
}

// Carries out the plan in m_rows. The options come first, then the columns are bound again if the
// track's sections changed, and only then are rows written, because each row depends on both.
void TfrmMain::drawResults()
{
    try {
        syncResultsOptions();
        sgdSessionResults->setShowGrid(m_menu.checked(QStringLiteral("mnuGridborders")));
        TResultsGridModel* m = sgdSessionResults->gridModel();
        if (trackSectionsChanged())
            m->rebind();

        // Messages of a lost connection are wiped, since results are being drawn again.
        for (QLabel* l : {txtCarsInPit, txtAnnouncements}) {
            if (l->text().contains(QLatin1String("NO DATA FEED")) || l->text().contains(QLatin1String("NOT CONNECTED")))
                l->clear();
        }

        for (const TRowOp& op : m_rows.Ops) {
            if (op.CompetitorIndex >= 0)
                writeResultRow(op.Row, op.CompetitorIndex);
            else
                clearResultRow(op.Row);
        }
        if (m_rows.CountRows) {
            // The title row is row 0 and counts, so LastRow + 1 rows are needed, but at least 5.
            // With LastRow 2 the grid gets 5 rows and rows 3 and 4 are cleared of old cars; with
            // LastRow 30 it gets 31 and there is nothing to clear.
            const int rows = std::max(m_rows.LastRow + 1, 5);
            if (m->gridRowCount() != rows)
                m->setGridRowCount(rows);
            for (int k = m_rows.LastRow + 1; k < rows; ++k)
                clearResultRow(k);
        }

        const QStringList pit = PitLaneCarNumbers(Scoreboards[7], LiveCompetitors);
        const QString pitText = txtCarsInPit->text();
        // "NO $Q IN DATA FEED" is not among the messages wiped above, so it stays until something
        // else replaces it. Otherwise cars 12 and 34 in the pits with 20 on track read "IN PIT:
        // 12,34 [20 cars on track]".
        if (pitText != QLatin1String("NO DATA FEED") && pitText != QLatin1String("NO $Q IN DATA FEED")
            && pitText != QLatin1String("NOT CONNECTED"))
            txtCarsInPit->setText(QStringLiteral("IN PIT: ") + pit.join(QLatin1Char(',')) + QStringLiteral(" [")
                                  + QString::number(m_rows.OnTrack) + QStringLiteral(" cars on track]"));
    } catch (...) {
        setWindowTitle(QStringLiteral("Error in UpdateScoreboard"));
        ErrorLog.writeLine(QStringLiteral("*** Error in UpdateScoreboard"));
    }
}

// ---- titles and widths ----------------------------------------------------------------

void TfrmMain::SetResultTitles(QObject* sender)
{
    // The application object as sender asks for the standard columns of the session's kind, which
    // replaces the columns the user arranged. Any other sender, such as a menu item from
    // toggleMenuItem, only gets a repaint and leaves the columns alone.
    if (sender == qApp) {
        const bool race = LiveSessionInfo.RunType == QLatin1String("R");
        sgdSessionResults->gridModel()->setTitles(race ? kRaceTitles : kOtherTitles);
        StatusModel->setCell(2, 0, race ? QStringLiteral("Laps To Go") : QStringLiteral("Time To Go"));
        // The position is looked up again because the two title lists are new columns;
        // SizeColumnsToSamples then needs the new titles in place.
        NrColumn = sgdSessionResults->gridModel()->indexOfTitle(u"Nr");
        SizeColumnsToSamples(this);
    }
    sgdSessionResults->viewport()->update();
}

// Sets row height and column widths from the font. With a sender every column is sized, hidden
// ones included. Without one, hidden columns (width 0) stay hidden and columns without a sample of
// their own keep their width. The gap columns are looked at last, as they may need more than their
// sample.
void TfrmMain::SizeColumnsToSamples(QObject* sender)
{
    const QFontMetrics fm(sgdSessionResults->font());
    sgdSessionResults->verticalHeader()->setDefaultSectionSize(
        std::max(fm.boundingRect(QStringLiteral("Xg0")).height(), fm.height()) + RowSpace + 4);
    const TResultsGridModel* m = sgdSessionResults->gridModel();
    // The painter keeps 5 pixels at the right of a cell and the view a margin: a value or a
    // title narrower than the width less these is shown whole; the ellipsis is for a column
    // the user narrowed. Measured bold, as the colouring may draw any cell.
    constexpr int kCellRoom = 5 + 8;
    QFont bold = sgdSessionResults->font();
    bold.setBold(true);
    const QFontMetrics widest(bold);
    // The wider of sample and title counts, plus 13 pixels of room: a sample of 60 pixels under a
    // title of 45 gives a column of 73.
    const auto fitted = [&](int c, const QString& sample) {
        return std::max(widest.horizontalAdvance(sample), widest.horizontalAdvance(m->title(c))) + kCellRoom;
    };
    // A column without its own sample shows times: as wide as the widest time of the
    // session's format (a signed ten-minute time) and never narrower than the digits option.
    const QString defaultSample = widest.horizontalAdvance(DefaultWidthSample(ResultsDigits))
                                          > widest.horizontalAdvance(WidestResultsTimeText(LiveSessionInfo, ResultsOptions))
                                      ? DefaultWidthSample(ResultsDigits)
                                      : WidestResultsTimeText(LiveSessionInfo, ResultsOptions);
    if (sender) {
        // The header's default size is set too, as InsertColumn gives that width to a new column.
        sgdSessionResults->horizontalHeader()->setDefaultSectionSize(widest.horizontalAdvance(defaultSample) + kCellRoom);
        for (int c = 0; c < m->colCount(); ++c) {
            if (widthSample(m->title(c)).isEmpty())
                sgdSessionResults->setColWidth(c, fitted(c, defaultSample));
        }
    }
    for (int c = 0; c < m->colCount(); ++c) {
        const QString sample = widthSample(m->title(c));
        if (sample.isEmpty() || (!sender && sgdSessionResults->colWidth(c) == 0))
            continue;
        sgdSessionResults->setColWidth(c, fitted(c, sample));
    }
    // The gap columns show the model's gap texts, whose decimals and minutes follow the
    // session: wide enough for the widest of them (a pit stop's 9:59), whatever the sample.
    const QString widestGap = FormatGapText(int64_t(599.9999 * 1000.0 * std::max(1, LiveSessionInfo.TimeResolution)),
                                            LiveSessionInfo);
    // At resolution 1 the time behind the widest text is 599999 after truncation, just short of
    // ten minutes, so it does not roll over to a longer one. The four titles are looked up by
    // name, and those absent or hidden are passed over.
    for (const char16_t* title : {u"Gap", u"Diff", u"CLSGap", u"CLSDiff"}) {
        const int c = m->indexOfTitle(title);
        if (c < 0 || sgdSessionResults->colWidth(c) == 0)
            continue;
        const int w = fitted(c, widestGap);
        // This pass only widens, so a column whose sample already needs more room keeps it.
        if (sgdSessionResults->colWidth(c) < w)
            sgdSessionResults->setColWidth(c, w);
    }
}

void TfrmMain::pnlSessionResultsResize()
{
    // The results grid fills its panel below the status row; the box's text is half as large again.
    QFont f = sgdSessionResults->font();
    // A font sized in pixels reports a point size of -1 and is left as it is. Otherwise 9 points
    // become 13.5, rounded to 14.
    if (f.pointSize() > 0)
        f.setPointSize(int(std::lround(f.pointSize() * 1.5)));
    imgPitStatus->setFont(f);
}

void TfrmMain::refreshGrids(QObject* sender)
{
    // Only the "refresh all" item has an effect here: it brings a window that lies off the desktop
    // back onto it.
    if (sender == m_menu.item(QStringLiteral("mnuRefreshAll")))
        lv::KeepFormOnDesktop(this);
}

// ---- options ----------------------------------------------------------------------------

void TfrmMain::toggleMenuItem(QObject* sender)
{
    // A null sender matches no name, not even one the menu lacks. A call without a sender thus
    // applies all the marks but skips the steps meant for a click, such as the questions and the
    // resets.
    const auto is = [this, sender](const char* name) { return sender && sender == m_menu.item(QString::fromLatin1(name)); };
    // The car the "vs Car" deltas compare with, asked for when one of them is clicked.
    if (is("mnuVsCarBestSplits") || is("mnuvsCarBestLap")) {
        // The team's car is offered as the first suggestion. Cancelling the question keeps the
        // number as it was.
        if (CompareCarNumber.isEmpty())
            CompareCarNumber = OwnCar.CarNumber;
        if (const std::optional<QString> car =
                askText(QStringLiteral("Compare vs Specific Car"), QStringLiteral("Enter Car to compare with"), CompareCarNumber))
            CompareCarNumber = *car;
        // A click on an item that was already marked would have unmarked it; the comparison stays
        // on, and such a click just changes the car.
        if (auto* a = qobject_cast<QAction*>(sender))
            a->setChecked(true);
    }
    // "All" and "My Class" of the results' Classes menu set the class items, then clear themselves.
    if (is("mnuAllClasses") || is("mnuMyClass")) {
        const bool all = is("mnuAllClasses");
        for (QAction* a : classItems())
            a->setChecked(all || a->text() == OwnCar.ClassName);
        static_cast<QAction*>(sender)->setChecked(false);
    }
    if (is("mnuAutoTemplate")) {
        for (const char* name : LayoutTemplateItems())
            m_menu.setChecked(QString::fromLatin1(name), false);
    }
    LiveSessionInfo.CombineQ = m_menu.checked(QStringLiteral("mnuCombineQ"));
    // Comes after the class items were set above, so the file gets their final marks.
    saveClassMenus();
    UseAlternateSectionNames = m_menu.checked(QStringLiteral("mnuUseAlternateSectionNames"));
    SectionRankByPercent = m_menu.checked(QStringLiteral("mnuSectionRankByPercent"));
    LiveSessionInfo.Metric = m_menu.checked(QStringLiteral("mnuMetric"));
    ExcludeOtherClasses = m_menu.checked(QStringLiteral("mnuExcludeOtherClasses"));
    UseIndividualMaxLaps = m_menu.checked(QStringLiteral("mnuUseIndividualMaxLaps"));
    // The fuel windows depend on the flag just set, so they are computed again when the click
    // changed it.
    if (is("mnuUseIndividualMaxLaps"))
        CalculateFuelWindows();
    SetResultTitles(sender);
    if (QAction* docking = m_menu.item(QStringLiteral("mnuDisableDocking"))) {
        docking->setText(docking->isChecked() ? QStringLiteral("Docking Locked") : QStringLiteral("Docking Unlocked"));
        lv::setDockingLocked(docking->isChecked());
    }
    const bool hideAnnouncements = m_menu.checked(QStringLiteral("mnuHideAnnouncements"));
    lstAnnouncements->setVisible(!hideAnnouncements);
    // The list is the splitter's lower pane: its handle goes with it.
    if (splAnnouncements->count() > 1)
        splAnnouncements->handle(splAnnouncements->count() - 1)->setVisible(!hideAnnouncements);
    // The map panel stands left of the results, or right with "Flip with Track Map".
    const bool flip = m_menu.checked(QStringLiteral("mnuFlipwithTrackMap"));
    // True when the panel is on the wrong side: it is at index 0 while the flip is marked, or it
    // is not while the flip is off. The sizes are read before the move and reversed after it, so
    // each pane keeps its width: 300 and 900 become 900 and 300.
    if ((splSessionResults->indexOf(pnlTrackMap) == 0) == flip) {
        const QList<int> sizes = splSessionResults->sizes();
        splSessionResults->insertWidget(flip ? 1 : 0, pnlTrackMap);
        QList<int> swapped = sizes;
        std::reverse(swapped.begin(), swapped.end());
        splSessionResults->setSizes(swapped);
    }
    sgdSessionResults->setShowGrid(m_menu.checked(QStringLiteral("mnuGridborders")));
    if (is("mnuDistanceRace") || is("mnuTimeDistanceRace")) {
        // Only a click on one of the two race kinds resets the finish lap; doing it on each pass
        // would lose the lap with any other option.
        LiveSessionInfo.FinishAtLap = 0;
        FuelWindowFinishLap = 0;
    }
    ShowMinutes = m_menu.checked(QStringLiteral("mnuShowMinutes"));
    TowFilterEnabled = m_menu.checked(QStringLiteral("mnuTowFilter"));
    HideInactive = m_menu.checked(QStringLiteral("mnuHideInactive"));
    if (TrackMapHooks.SetHideInactive)
        TrackMapHooks.SetHideInactive(HideInactive);
    // Run only when the click switched the hiding on, and after the flag itself is set.
    if (HideInactive && is("mnuHideInactive"))
        FlagStoppedCars();
    setTeamCar();
    DeltaPercentage = m_menu.checked(QStringLiteral("mnuDeltaPercentage"));
    // "Only Deltas" and "Hide Deltas" exclude each other. A click that marks "Hide Deltas" takes
    // the other mark off first; in all other cases a marked "Only Deltas" wins. Without the first
    // step a click on "Hide Deltas" would be undone at once.
    if (is("mnuHideDeltas") && m_menu.checked(QStringLiteral("mnuHideDeltas")))
        m_menu.setChecked(QStringLiteral("mnuOnlyDeltas"), false);
    if (m_menu.checked(QStringLiteral("mnuOnlyDeltas")))
        m_menu.setChecked(QStringLiteral("mnuHideDeltas"), false);
    StatusModel->setCell(1, 0, m_menu.checked(QStringLiteral("mnuSessionTime")) ? QStringLiteral("Session")
                                                                          : QStringLiteral("Elapsed"));
    // The laps and deltas are computed again only now, after the tow filter, class and percentage
    // flags above have their new values.
    RecalculateNonTowLaps();
    RefreshAllLapDeltas();
    // The setup window shows the options as check boxes; nothing to do while it is absent or hidden.
    if (SetupLink && SetupLink->Window() && SetupLink->Window()->isVisible())
        SetupLink->RefreshSettings();
    if (is("mnuSortColumnTitles"))
        fillFieldList(false);
    if (TimeGear && is("mnuLogTelemetry") && m_menu.checked(QStringLiteral("mnuLogTelemetry"))) {
        // Ten records make a second, so 3000 records are offered as a span of 300 s.
        const QString span = FormatTimeValue(true, 0, TimeGear->MaxTelemSize / 10.0);
        const std::optional<QString> answer = askText(
            QStringLiteral("Set telemetry records to log"),
            QStringLiteral("Enter number of records per competitor to log (") + span + QStringLiteral(" @10Hz)"),
            QString::number(TimeGear->MaxTelemSize));
        bool ok = false;
        // A cancelled question or a text that is no number leaves ok false and the old size in
        // place. Zero or a negative number is accepted, and the step below then switches the
        // logging off.
        const int records = answer ? answer->trimmed().toInt(&ok) : 0;
        if (ok)
            TimeGear->MaxTelemSize = records;
    }
    if (TimeGear) {
        // The mark is corrected before LogTelemetry is read from it, so logging is never on with
        // no room for records.
        if (TimeGear->MaxTelemSize <= 0)
            m_menu.setChecked(QStringLiteral("mnuLogTelemetry"), false);
        LogTelemetry = m_menu.checked(QStringLiteral("mnuLogTelemetry"));
        if (QAction* log = m_menu.item(QStringLiteral("mnuLogTelemetry")))
            log->setText(QStringLiteral("Log Telemetry (") + QString::number(TimeGear->MaxTelemSize) + QLatin1Char(')'));
        // The menu item says "ignore", so the flag is the opposite of its mark.
        TimeGear->UseRPXTimes = !m_menu.checked(QStringLiteral("mnuIgnoreXElapsedTIme"));
    }
    ApplyProgramOptionMirrors();
    // One refresh once every option is in place, so nothing shows half applied.
    UpdateDisplays();
}

// Gives the entries that stand for a class, known by their "classItem" property, and leaves out
// the menu's other entries. The list is empty when the menu does not exist.
QList<QAction*> TfrmMain::classItems() const
{
    QList<QAction*> items;
    const QAction* classes = m_menu.item(QStringLiteral("mnuClasses"));
    if (!classes || !classes->menu())
        return items;
    for (QAction* a : classes->menu()->actions()) {
        if (a->property("classItem").toBool())
            items << a;
    }
    return items;
}

// Stores the class marks under the window's name, one key per item name. Nothing is written with
// fewer than two classes or while the menu is hidden. If no class is left marked, the "All" item
// is triggered at the end, after the marks were saved.
void TfrmMain::saveClassMenus()
{
    const QAction* classes = m_menu.item(QStringLiteral("mnuClasses"));
    const QList<QAction*> items = classItems();
    if (!classes || !classes->isVisible() || ClassLeaders.length() <= 1 || items.isEmpty())
        return;
    lv::IniFile ini(ProgramFolder + QStringLiteral("ClassMenus.ini"));
    bool any = false;
    bool changed = false;
    for (const QAction* a : items) {
        const QString key = a->objectName();
        // A missing key counts as a change, so a new class gets its entry the first time even
        // though the default for reading is true.
        if (!ini.valueExists(objectName(), key) || ini.readBool(objectName(), key, true) != a->isChecked()) {
            ini.writeBool(objectName(), key, a->isChecked());
            changed = true;
        }
        any = any || a->isChecked();
    }
    // Written only when a mark changed: every option click comes here. The
    // options in memory stand even when the file cannot take them.
    if (changed && !ini.updateFile())
        lv::ShowMessage(QStringLiteral("Cannot create file \"") + QDir::toNativeSeparators(ini.fileName())
                            + QStringLiteral("\"."),
                        lv::MessageKind::Error, this);
    // No class left: they all show again.
    if (!any)
        m_menu.item(QStringLiteral("mnuAllClasses"))->trigger();
}

// The grids repaint only the cells whose text changed: the rows of the cars
// whose place in the team list changed are repainted here.
void TfrmMain::repaintTeamCarRows(const QString& before, const QString& after)
{
    // Compares a car's role under the old and the new list, so both a car that left and a car that
    // joined are repainted.
    const auto changed = [&](const QString& number) {
        return TeamCarRole(before, number) != TeamCarRole(after, number);
    };
    TResultsGridModel* results = sgdSessionResults->gridModel();
    // Row 0 holds the titles in both grids, so the cars start at row 1.
    for (int row = 1; row < results->gridRowCount(); ++row) {
        if (changed(RowCarNumber(*results, row)))
            results->touchRow(row);
    }
    lv::StringGridModel* sections = sgdLiveSections->gridModel();
    for (int row = 1; row < sections->gridRowCount(); ++row) {
        if (changed(RowCarNumber(*sections, row)))
            sections->touchRow(row);
    }
}

// Makes the first car of the list the own car: "12,34" gives 12. An empty list is not looked up at
// all and gives index -1, as does a number that is not found.
void TfrmMain::setTeamCar()
{
    const QString first = TeamCars.section(QLatin1Char(','), 0, 0).trimmed();
    const int32_t i = first.isEmpty() ? -1 : FindOrAddCompetitor(first, -1, false);
    OwnCarIndex = i;
    if (i >= 0)
        OwnCar = LiveCompetitors[i];
    else
        OwnCar.CarNumber.clear(); // no stale team car where none is found
    if (TeamCars != SignalledTeamCars) {
        repaintTeamCarRows(SignalledTeamCars, TeamCars);
        // Stored before the signal goes out, so a slot that calls this method again finds no
        // difference and does not signal a second time.
        SignalledTeamCars = TeamCars;
        Q_EMIT TeamCarsChanged();
    }
}

QString ClassMenuItemName(const QString& className)
{
    // Hyphens turn into underscores and spaces go before the cleaning: "GT-3 Pro" is passed on as
    // "GT_3Pro". saveClassMenus uses item names as keys in its file, so another rule here would
    // leave marks saved under the old names unread.
    QString name = className;
    name.replace(QLatin1Char('-'), QLatin1Char('_')).remove(QLatin1Char(' '));
    return QStringLiteral("mnu") + CleanFileName(name);
}

// ---- column editing -------------------------------------------------------------------

void TfrmMain::fillFieldList(bool forLoadSettings)
{
    // Filled anew for each edit, as the extra keys depend on who asks: they are left out when the
    // editor is opened for loading settings. With sorting off, the extra keys follow the others.
    cbxFieldList->clear();
    QStringList keys;
    for (const char* k : ColumnEditorKeys())
        keys << QString::fromUtf8(k);
    if (!forLoadSettings) {
        for (const char* k : ColumnEditorExtraKeys())
            keys << QString::fromUtf8(k);
    }
    if (m_menu.checked(QStringLiteral("mnuSortColumnTitles")))
        keys.sort();
    cbxFieldList->addItems(keys);
}

// Opens the field list over the title of the column clicked last. The title stays unchanged until
// changeResultsField takes the choice over.
void TfrmMain::EditColumn(QObject* sender)
{
    if (PopupCol < 0)
        return;
    TResultsGridModel* m = sgdSessionResults->gridModel();
    if (PopupCol >= m->colCount())
        return;
    fillFieldList(sender && sender == m_menu.item(QStringLiteral("mnuLoadSettings")));
    cbxFieldList->setEditText(m->title(PopupCol));
    // Over the title cell, inside the grid.
    QHeaderView* header = sgdSessionResults->horizontalHeader();
    // The header gives a position inside its viewport; the two offsets turn it into the
    // coordinates the list box is placed in.
    const int left = header->sectionViewportPosition(PopupCol) + sgdSessionResults->viewport()->x()
        + sgdSessionResults->x();
    int width = std::max(header->sectionSize(PopupCol), 50);
    int x = left;
    const int right = sgdSessionResults->x() + sgdSessionResults->width();
    // A box that would pass the grid's right edge moves left. With the edge at 800 and a column of
    // 20 pixels at 780, the width is raised to 50 and the box starts at 750.
    if (x + width > right)
        x = std::max(0, right - width);
    cbxFieldList->setGeometry(x, sgdSessionResults->y(), width, header->height() + 4);
    cbxFieldList->show();
    cbxFieldList->raise();
    cbxFieldList->setFocus();
    if (m->title(PopupCol) == QLatin1String("Nr"))
        NrColumn = PopupCol;
}

void TfrmMain::changeResultsField()
{
    if (!cbxFieldList->isVisible())
        return;
    // Hidden before the work starts, so a second call for the same edit ends at the check above.
    cbxFieldList->hide();
    if (PopupCol < 0)
        return;
    QString text = cbxFieldList->currentText();
    // An emptied field is the way to remove the column.
    if (text.isEmpty()) {
        DeleteColumn();
        return;
    }
    // This match ignores case, and the list's own spelling is then taken: "laptime" becomes
    // "LapTime". A text that is not in the list is kept as typed.
    const int match = cbxFieldList->findText(text, Qt::MatchFixedString);
    if (match >= 0)
        text = cbxFieldList->itemText(match);
    TResultsGridModel* m = sgdSessionResults->gridModel();
    m->setTitle(PopupCol, text);
    NrColumn = m->indexOfTitle(u"Nr");
    UpdateDisplays();
}

// Inserts before the clicked column, or at the end when no valid column was clicked; PopupCol then
// names the new column either way. The editor opens at once because the new column has no title
// yet, and a null sender gives it the full list of fields.
void TfrmMain::InsertColumn()
{
    TResultsGridModel* m = sgdSessionResults->gridModel();
    if (PopupCol < 0 || PopupCol >= m->colCount()) {
        PopupCol = m->colCount();
        m->insertColumnAt(PopupCol);
    } else {
        m->insertColumnAt(PopupCol);
    }
    sgdSessionResults->setColWidth(PopupCol, sgdSessionResults->horizontalHeader()->defaultSectionSize());
    NrColumn = m->indexOfTitle(u"Nr");
    EditColumn(nullptr);
}

void TfrmMain::DeleteColumn()
{
    if (PopupCol < 0)
        return;
    TResultsGridModel* m = sgdSessionResults->gridModel();
    m->removeColumnAt(PopupCol);
    // Removing a column shifts those to its right, so the cached position of "Nr" is looked up
    // again.
    NrColumn = m->indexOfTitle(u"Nr");
}

// ---- mouse on the grids -----------------------------------------------------------------

void TfrmMain::setPopUpSource(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // The place is recorded for every button, because the pop-up menu's actions ask for it later.
    // Only a left click on a car's row goes on to the team and colour shortcuts below.
    PopupCol = col;
    PopupRow = row;
    PopupGrid = sgdSessionResults;
    if (button != Qt::LeftButton || col < 0 || row < 1)
        return;
    TResultsGridModel* m = sgdSessionResults->gridModel();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    int nr = m->indexOfTitle(u"Nr");
    if (nr < 0)
        nr = 2;
    QString number = m->cell(nr, row);
    removeFirstOf(number, QLatin1Char('K'));
    removeFirstOf(number, QLatin1Char('C'));
    number = number.trimmed();
    // Ctrl and Shift together empty the team list, whichever car was clicked.
    if (ctrl && shift) {
        TeamCars.clear();
        ApplyProgramOptionMirrors();
        setTeamCar();
        return;
    }
    if (shift && !ctrl && !number.isEmpty()) {
        // Shift adds or removes the clicked car. With "12" in the list, 34 gives "34,12" and so
        // becomes the own car in setTeamCar; with Alt it gives "12,34" and 12 stays first. The
        // commas put around both texts make whole numbers match, so 12 is not found in "112".
        if (TeamCars.isEmpty()) {
            TeamCars = number;
        } else if (!(QLatin1Char(',') + TeamCars + QLatin1Char(',')).contains(QLatin1Char(',') + number + QLatin1Char(','))) {
            TeamCars = alt ? TeamCars + QLatin1Char(',') + number : number + QLatin1Char(',') + TeamCars;
        } else {
            // The car was already in the list, so the same click takes it out again.
            QStringList cars = TeamCars.split(QLatin1Char(','), Qt::SkipEmptyParts);
            cars.removeAll(number);
            TeamCars = cars.join(QLatin1Char(','));
        }
        ApplyProgramOptionMirrors();
        setTeamCar();
        if (QAction* team = m_menu.item(QStringLiteral("mnuSetTeamCar")))
            team->setText(QStringLiteral("Set Team Car [") + TeamCars + QLatin1Char(']'));
    }
    if (ctrl && !shift) {
        const int cls = m->indexOfTitle(u"CLASS");
        // Without a CLASS column cls is -1, which no clicked column equals, so the click goes on
        // to the car colours.
        if (col == cls) {
            const QString className = m->cell(cls, row);
            setWindowTitle(QStringLiteral("Set Color for Class: ") + className);
            if (const std::optional<TColor> c = askColor(QStringLiteral("Set Color for Class: ") + className,
                                                           GetClassColor(className)))
                SetClassColor(className, *c);
            // Takes the prompt off the title; the next refresh puts the full caption back.
            setWindowTitle(QStringLiteral("Lapvane - Lapvane ") + SessionCaption());
            return;
        }
        if (col == nr)
            return;
        const int32_t i = FindOrAddCompetitor(number, -1, false);
        if (i < 0)
            return;
        if (const std::optional<TColor> c = askColor(QStringLiteral("Change Car Color"), LiveCompetitors[i].CarColor)) {
            LiveCompetitors[i].CarColor = *c;
            // The outline colour is asked for only after a car colour was chosen; cancelling this
            // second question keeps the new car colour.
            if (const std::optional<TColor> pen = askColor(QStringLiteral("Change Outline Color"), LiveCompetitors[i].PenColor))
                LiveCompetitors[i].PenColor = *pen;
        }
        SaveCarColors(LiveCompetitors[i]);
        UpdateScoreboard();
    }
}

// Rebuilds the time card table on each call, but goes on to change a status only when the clicked
// cell lies in the "Status" column of a car's row.
void TfrmMain::LaunchTimeCardFromResults()
{
    TResultsGridModel* m = sgdSessionResults->gridModel();
    NrColumn = m->indexOfTitle(u"Nr");
    BuildTimeCardTable();
    if (NrColumn < 0 || PopupCol <= 0 || PopupRow <= 0 || PopupCol != m->indexOfTitle(u"Status"))
        return;
    QString number = m->cell(NrColumn, PopupRow);
    removeFirstOf(number, QLatin1Char('K'));
    removeFirstOf(number, QLatin1Char('C'));
    number = number.trimmed();
    const int32_t i = FindOrAddCompetitor(number, -1, false);
    if (i < 0)
        return;
    TCompetitorInfo& c = LiveCompetitors[i];
    if (c.Status.compare(QLatin1String("Active"), Qt::CaseInsensitive) == 0
        || c.Status.compare(QLatin1String("IN PIT"), Qt::CaseInsensitive) == 0) {
        // An active car or one in the pits is changed without a question. "(Active)" with its
        // brackets is not equal to "Active", so the next click on the same car asks for a text
        // instead.
        c.Status = QStringLiteral("(Active)");
        return;
    }
    if (const std::optional<QString> status = askText(QStringLiteral("Change Car #") + number + QStringLiteral(" Status"),
                                                      QStringLiteral("Change Car Satus (") + c.Status + QLatin1Char(')'),
                                                      c.Status))
        c.Status = *status;
}

// Chooses the visible rows of the best splits grid and fixes its height to fit them exactly. It
// does nothing while the panel is hidden.
void TfrmMain::pnlSplitsResize()
{
    if (!pnlSplits->isVisible())
        return;
    lv::StringGrid* g = sgdFastestSplits;
    g->setVisible(!m_menu.checked(QStringLiteral("mnuHideFastestSplits")));
    const int rowHeight = QFontMetrics(g->font()).height();
    // One title row and seven rows below it. All seven are shown first, so that a row hidden by an
    // earlier call comes back; the rules below then only hide, and may name the same row twice.
    g->setRowCount(8);
    for (int r = 0; r < 7; ++r)
        g->setRowHidden(r, false);
    // Row r of the grid (1…) is the view's row r - 1.
    const auto hide = [g](std::initializer_list<int> rows) {
        for (int r : rows)
            g->setRowHidden(r - 1, true);
    };
    if (m_menu.checked(QStringLiteral("mnuHideTeamCar")))
        hide({2, 3, 5, 6});
    if (m_menu.checked(QStringLiteral("mnuHideDeltaRank")))
        hide({3, 6});
    if (m_menu.checked(QStringLiteral("mnuHideTeamLive")))
        hide({7});
    // With no team car there is nothing to compare, so its rows go. Row 7 stays only for
    // qualifying on an oval, run type "Q" or "I".
    if (TeamCars.isEmpty()) {
        hide({2, 3, 5, 6});
        const bool ovalQualifying = LiveTrackData.IsOval
            && (LiveSessionInfo.RunType == QLatin1String("Q") || LiveSessionInfo.RunType == QLatin1String("I"));
        if (!ovalQualifying)
            hide({7});
    }
    // The title row as it will be laid out: before the first showing it has no height yet.
    int height = std::max(g->horizontalHeader()->height(), g->horizontalHeader()->sizeHint().height());
    for (int r = 0; r < 7; ++r) {
        g->setRowHeight(r, rowHeight);
        // The header may hold a row to a minimum above the text height.
        if (!g->isRowHidden(r))
            height += g->rowHeight(r) + 1;
    }
    // Each visible row counts its height plus one pixel: a title of 20 and seven rows of 16 give
    // 20 + 7 × 17 + 4 = 143.
    g->setFixedHeight(height + 4);
}

// Changes the caller's setting in place, and only when a colour was chosen; a cancelled dialog
// leaves it alone.
void TfrmMain::pickColor(const QString& title, TColor& setting)
{
    if (const std::optional<TColor> c = askColor(title, setting))
        setting = *c;
}

void TfrmMain::SetPersonalBestColor()
{
    pickColor(QStringLiteral("Personal Best"), PersonalBestColor);
}

void TfrmMain::SetSessionBestColor()
{
    pickColor(QStringLiteral("Session Best"), SessionBestColor);
}

void TfrmMain::SetLappedCarColor()
{
    pickColor(QStringLiteral("Lapped Car"), LappedCarColor);
}

void TfrmMain::setHighlightColor()
{
    pickColor(QStringLiteral("Highlight"), HighlightColor);
}

void TfrmMain::setShadeColor()
{
    pickColor(QStringLiteral("Shaded Rows"), ShadedColor);
}

void TfrmMain::SetTeamCarColor()
{
    pickColor(QStringLiteral("Team Car"), TeamCarColor);
}

void TfrmMain::SetFlashColor()
{
    pickColor(QStringLiteral("Flash"), FlashColor);
}

void TfrmMain::SetBackgroundColor()
{
    // Unlike the other colours, the choice is not assigned here but handed to applyWindowColor.
    if (const std::optional<TColor> c = askColor(QStringLiteral("Background"), WindowColor))
        applyWindowColor(*c);
}

void TfrmMain::sgdSessionStatusClick(int col)
{
    // The click turns the mark of the menu item around, and syncSessionStatus reads that mark at
    // its next run. The title is set here so that it changes at once.
    if (col == 1) {
        m_menu.setChecked(QStringLiteral("mnuSessionTime"), !m_menu.checked(QStringLiteral("mnuSessionTime")));
        StatusModel->setCell(1, 0, m_menu.checked(QStringLiteral("mnuSessionTime")) ? QStringLiteral("Session")
                                                                              : QStringLiteral("Elapsed"));
    } else if (col == 2) {
        if (LiveSessionInfo.RunType != QLatin1String("R"))
            StatusModel->setCell(2, 0, QStringLiteral("TimeToGo"));
        else
            StatusModel->setCell(2, 0, StatusModel->cell(2, 0) == QLatin1String("LapsToGo") ? QStringLiteral("TimeToGo")
                                                                                             : QStringLiteral("LapsToGo"));
    }
}

// ---- what the feed processing asks of the window -------------------------------------

bool TfrmMain::MergePitLane() const
{
    // Read straight from the menu mark, here and in the queries below, so a click counts from the
    // next question on, without a copy to keep in step.
    return m_menu.checked(QStringLiteral("mnuMergePitLane"));
}

bool TfrmMain::CombineQSessions() const
{
    return m_menu.checked(QStringLiteral("mnuCombineQ"));
}

bool TfrmMain::AutoTemplate() const
{
    return m_menu.checked(QStringLiteral("mnuAutoTemplate"));
}

bool TfrmMain::ResetOnNewSession() const
{
    return m_menu.checked(QStringLiteral("mnuResetonNewSession"));
}

bool TfrmMain::SortByQRank() const
{
    return m_menu.checked(QStringLiteral("mnuSortbyQRank"));
}

bool TfrmMain::CalculateQRollingLapAverage() const
{
    return m_menu.checked(QStringLiteral("mnuCalculateQRollingLapAverage"));
}

void TfrmMain::SetCaption(const QString& text)
{
    // Lasts only until the next refresh, which writes the caption from buildCaption.
    setWindowTitle(text);
}

void TfrmMain::AddAnnouncement(const QString& text)
{
    // The main window's own services write their lines at once; the feed's come with the tick.
    m_newAnnouncements.append(text);
    // Draws all that is waiting, so feed lines noted but not yet drawn appear now too, in the
    // order they came.
    drawAnnouncements();
}

// Moves the waiting lines into the list and starts the highlight, which drawSessionStatus ends by
// the time stored here. A line that arrives during the highlight starts its two seconds again.
void TfrmMain::drawAnnouncements()
{
    if (m_newAnnouncements.isEmpty())
        return;
    // The list is taken out and left empty before the loop, so a line added meanwhile waits for
    // the next draw instead of changing the list being walked.
    for (const QString& text : std::exchange(m_newAnnouncements, {}))
        InsertAnnouncement(text);
    LastAnnouncementTime = DateTimeNow();
    lstAnnouncements->scrollToTop();
    QPalette p = lstAnnouncements->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(Color32(AnnouncementColor)));
    p.setColor(QPalette::Text, QColor::fromRgb(Color32(ContrastTextColor(AnnouncementColor, clBlack))));
    lstAnnouncements->setPalette(p);
    m_announcementHighlighted = true;
}

void TfrmMain::InsertAnnouncement(const QString& text)
{
    // The newest line goes on top: A and then B show as B above A. The lines dropped for length
    // are therefore taken from the end.
    lstAnnouncements->insertItem(0, text);
    // A long list (a 24-hour session) keeps its newest lines.
    while (lstAnnouncements->count() > 1000)
        delete lstAnnouncements->takeItem(lstAnnouncements->count() - 1);
}

void TfrmMain::mnuClearAnnouncementsClick()
{
    // The highlight, if any, ends on its own time.
    lstAnnouncements->clear();
}

void TfrmMain::SetAnnouncementFont()
{
    const std::optional<QFont> font = askFont(lstAnnouncements->font());
    if (!font)
        return;
    // The lines are laid out again in the new font.
    QStringList lines;
    for (int i = 0; i < lstAnnouncements->count(); ++i)
        lines << lstAnnouncements->item(i)->text();
    lstAnnouncements->setFont(*font);
    lstAnnouncements->clear();
    lstAnnouncements->addItems(lines);
}

void TfrmMain::SetAnnouncementHightlightColor()
{
    // The list keeps its colour; the next line shows the new one.
    if (const std::optional<TColor> color = askColor(QStringLiteral("Announcement"), AnnouncementColor))
        AnnouncementColor = *color;
}

int TfrmMain::LiveSectionsColumns() const
{
    return sgdLiveSections->colCount();
}

void TfrmMain::SetLiveSectionsColumns(int count)
{
    // A negative count is raised to 0.
    sgdLiveSections->setColCount(std::max(count, 0));
}

void TfrmMain::ClearResults()
{
    TResultsGridModel* m = sgdSessionResults->gridModel();
    // Starts below the titles and keeps the number of rows; drawResults adjusts that when the next
    // plan is carried out.
    for (int r = 1; r < m->gridRowCount(); ++r)
        m->clearRow(r);
}
