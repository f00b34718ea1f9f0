/*
 * Shows the live track in boxes and two editable grids and writes the user's changes back to
 * LiveTrackData and the global line names. tabTrackEditorShow copies the model into the widgets;
 * SaveTrackConfiguration takes the boxes and the section grid back, rebuilds the times, stores the
 * track and refreshes. Timing lines bypass Save: their dialogs and the Enter and Delete keys
 * change the model at once. The event filter notes the pressed rows, which the section menu and
 * the timing line keys act on later. Since the feed may change the lists while a question is open,
 * sections and lines are looked up again after the answer.
 */
#include "setup/TrackEditorPage.h"

#include "feed/FeedGlobals.h"
#include "feed/FeedRecords.h"
#include "feed/TimeGear.h"
#include "model/Crossings.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "model/TrackConfig.h"
#include "model/TrackInfo.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "setup/SetupValues.h"
#include "setup/SetupWindow.h"
#include "shell/PopupSupport.h"
#include "shell/Shell.h"
#include "trackmap/CarTracker.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kMenu[] = {
    {"", "ppmTrackEditor", "", K::Popup, false, "", "", ""},
    {"", "mnuTrackDeleteSection", "Delete Section", K::Command, false, "", "", "deleteSection"},
    {"", "DisableSection", "Disable Section", K::Command, false, "", "", "DisableSectionClick"},
    {"", "mnuApplyTimelinetoSections", "Apply Timeline to Sections", K::Command, false, "", "", "ApplyTimelinetoSections"},
    {"", "mnuRenameTrack", "Reset Track", K::Command, false, "", "", "mnuResetTrackClick"},
};
// clang-format on

const char* const kLineTitles[] = {"TL", "Distance", "Track", "Pit", "Active"};
// fillSections writes by position, six plain columns and then the type columns in the order of
// kTypeColumns, while Save finds columns by these titles. A reordered or renamed title must be
// changed in both places.
const char* const kSectionTitles[] = {"SEC", "ALIAS", "START", "END", "Length", "MinTime",
                                      "PHY", "LOG", "SPD", "PIT", "INT", "CUS"};
// The type columns and their letters.
const std::pair<const char*, QChar> kTypeColumns[] = {{"PHY", u'S'}, {"LOG", u'L'}, {"SPD", u'T'},
                                                      {"PIT", u'P'}, {"INT", u'I'}, {"CUS", u'C'}};

// A function set in PopupDialogs().InputText answers in place of the dialog. The callers take an
// empty optional as cancelled, which differs from an empty text.
std::optional<QString> Ask(const QString& title, const QString& prompt, const QString& text)
{
    if (popups::PopupDialogs().InputText)
        return popups::PopupDialogs().InputText(title, prompt, text);
    return popups::AskText(nullptr, title, prompt, text);
}

QString TrackIniFile()
{
    // The INI lies beside the map under the same base name. Only the last suffix is replaced, so
    // "road.v2.bmp" gives "road.v2.ini".
    const QFileInfo map(TrackMapFileName);
    return map.path() + QLatin1Char('/') + map.completeBaseName() + QStringLiteral(".ini");
}

void SaveTrack()
{
    // The track INI is written only while the car tracker exists; StoreTrackInfo runs either way.
    if (frmCarTracker)
        frmCarTracker->SaveTrackIni();
    StoreTrackInfo();
}

void RebuildTimes()
{
    // An exception from the rebuild ends here, so that the callers still go on to store the track
    // and refresh the page.
    try {
        UpdateSectionTimes(true);
    } catch (...) {
    }
}

// The boxes and grids show values rounded to their decimals: a text still as it was shown
// stands for the value behind it and is never parsed again, so pressing Save or leaving a
// box does not move a distance, length or time the user did not touch.

// The track length as its box shows it: kilometres in a metric session, else miles.
QString TrackLengthText()
{
    // 2.5 miles show as 4.0234 in a metric session. Save compares the box with this same text, so
    // both must be formatted here.
    return FormatFixedSeconds(LiveSessionInfo.TrackLength * (LiveSessionInfo.Metric ? 1.609344 : 1.0), 15, 4);
}

} // namespace

// The "Ignore $T" check box and the maximum track time box are made by the caller. Laying them
// into this page's layout makes the page their Qt parent.
TTrackEditorPage::TTrackEditorPage(TfrmSetup& setup, QCheckBox* ignoreT, QLineEdit* maxTrackTime)
    : m_setup(setup)
{
    setObjectName(QStringLiteral("TrackEditorPage"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    layout->addLayout(left);

    rdoUnits = new lv::RadioGroup(QStringLiteral("Units"),
                                  {QStringLiteral("metres"), QStringLiteral("inches"), QStringLiteral("miles")});
    rdoUnits->setObjectName(QStringLiteral("rdoUnits"));
    // Set before the signal is connected below: a refresh at this point would reach grids that do
    // not exist yet.
    rdoUnits->setItemIndex(1);
    left->addWidget(rdoUnits);

    auto* boxes = new QGridLayout;
    int row = 0;
    // Puts a caption and its box on the next free grid row, so the order of the calls is the order
    // on the page. `label` hands the caption back where it must change later, as for the track
    // length.
    const auto box = [&](const char* name, const QString& caption, QLabel** label = nullptr) {
        auto* l = new QLabel(caption);
        auto* b = new QLineEdit;
        b->setObjectName(QString::fromLatin1(name));
        boxes->addWidget(l, row, 0);
        boxes->addWidget(b, row, 1);
        ++row;
        if (label)
            *label = l;
        return b;
    };
    edtTrackName = box("edtTrackName", QStringLiteral("Name"));
    edtTrackName->setReadOnly(true);
    edtTrackVenue = box("edtTrackVenue", QStringLiteral("Venue"));
    edtTrackVenue->setReadOnly(true);
    edtTrackLength = box("edtTrackLength", QStringLiteral("Length (miles)"), &labTrackLength);
    edtControlLine = box("edtControlLine", QStringLiteral("Finish (SF)"));
    edtPitControlLine = box("edtPitControlLine", QStringLiteral("Pit (SFP)"));
    edtStartLine = box("edtStartLine", QStringLiteral("Start (SF)"));
    edtBlendLine = box("edtBlendLine", QStringLiteral("Blend Pit"));
    edtBlendTrack = box("edtBlendTrack", QStringLiteral("Blend Track"));
    edtStintStart = box("edtStintStart", QStringLiteral("Stint Start"));
    edtStintEnd = box("edtStintEnd", QStringLiteral("Stint End"));
    edtPitInCommit = box("edtPitInCommit", QStringLiteral("Pit In Commit"));
    edtPitLane = box("edtPitLane", QStringLiteral("Pit Lane"));
    edtInLap = box("edtInLap", QStringLiteral("In Lap"));
    edtOutLap = box("edtOutLap", QStringLiteral("Out Lap"));
    edtTowTimeLines = box("edtTowTimeLines", QStringLiteral("Tow Timelines"));
    edtMaxTrackTime = maxTrackTime;
    edtMaxTrackTime->setToolTip(QStringLiteral("Maximum time for on track lap. Used for tracks with no pit lines."));
    boxes->addWidget(new QLabel(QStringLiteral("Max Track Time")), row, 0);
    boxes->addWidget(edtMaxTrackTime, row++, 1);
    left->addLayout(boxes);
    ckIgnoreT = ignoreT;
    ckCustomT = new QCheckBox(QStringLiteral("Custom $T"));
    ckCustomT->setObjectName(QStringLiteral("ckCustomT"));
    left->addWidget(ckIgnoreT);
    left->addWidget(ckCustomT);
    btnTrackLoad = new QPushButton(QStringLiteral("Load"));
    btnTrackLoad->setObjectName(QStringLiteral("btnTrackLoad"));
    btnTrackSave = new QPushButton(QStringLiteral("Save"));
    btnTrackSave->setObjectName(QStringLiteral("btnTrackSave"));
    btnAddSection = new QPushButton(QStringLiteral("Add Section"));
    btnAddSection->setObjectName(QStringLiteral("btnAddSection"));
    btnRegenerateSectionTImes = new QPushButton(QStringLiteral("Regenerate SectionTimes"));
    btnRegenerateSectionTImes->setObjectName(QStringLiteral("btnRegenerateSectionTImes"));
    for (QPushButton* b : {btnTrackLoad, btnTrackSave, btnAddSection, btnRegenerateSectionTImes})
        left->addWidget(b);
    left->addStretch(1);

    // Row 0 of a grid's cells holds the titles, so data starts at row 1 and an empty grid still
    // has two rows.
    sgdTimeLines = new lv::StringGrid(int(std::size(kLineTitles)), 2, this);
    sgdTimeLines->setObjectName(QStringLiteral("sgdTimeLines"));
    sgdSections = new lv::StringGrid(int(std::size(kSectionTitles)), 2, this);
    sgdSections->setObjectName(QStringLiteral("sgdSections"));
    // The grids keep the widths their columns need; the window is widened to them.
    auto* grids = new QHBoxLayout;
    grids->setSpacing(10);
    for (lv::StringGrid* g : {sgdTimeLines, sgdSections}) {
        g->setEditable(true);
        g->verticalHeader()->hide();
        // Mouse events reach a grid's viewport while keys reach the grid itself, so the filter is
        // needed on both.
        g->viewport()->installEventFilter(this);
        g->installEventFilter(this);
        grids->addWidget(g);
    }
    layout->addLayout(grids);
    layout->addStretch(1);
    for (int c = 0; c < int(std::size(kLineTitles)); ++c)
        sgdTimeLines->setCells(c, 0, QString::fromLatin1(kLineTitles[c]));
    for (int c = 0; c < int(std::size(kSectionTitles)); ++c)
        sgdSections->setCells(c, 0, QString::fromLatin1(kSectionTitles[c]));
    sgdSections->setContextMenuPolicy(Qt::CustomContextMenu);

    m_menu.build(this, kMenu);
    ppmTrackEditor = m_menu.menu("ppmTrackEditor");
    using C = TMenuTable::TCommand;
    // These keys must match the last column of kMenu, which names the command of each menu item.
    m_menu.connectCommands({
        {QStringLiteral("deleteSection"), C([this](QAction*) { deleteSection(); })},
        {QStringLiteral("DisableSectionClick"), C([this](QAction*) { DisableSectionClick(); })},
        {QStringLiteral("ApplyTimelinetoSections"), C([this](QAction*) { ApplyTimelinetoSections(); })},
        {QStringLiteral("mnuResetTrackClick"), C([this](QAction*) { mnuResetTrackClick(); })},
    });
    // The right press has already gone through eventFilter, which set ActiveRow, so the commands
    // act on the row under the pointer. A scroll area reports this position relative to its
    // viewport, hence the mapping from there.
    connect(sgdSections, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ppmTrackEditor->popup(sgdSections->viewport()->mapToGlobal(at)); });

    // A change of unit refills everything from the model, so typed values not yet saved are
    // replaced.
    connect(rdoUnits, &lv::RadioGroup::itemIndexChanged, this, [this] { tabTrackEditorShow(true); });
    connect(btnTrackLoad, &QPushButton::clicked, this, [this] { LoadTrackConfiguration(); });
    connect(btnTrackSave, &QPushButton::clicked, this, [this] { SaveTrackConfiguration(); });
    connect(btnAddSection, &QPushButton::clicked, this, [this] { AddSection(); });
    connect(btnRegenerateSectionTImes, &QPushButton::clicked, this, [this] { RegenerateSectionTImes(); });
    connect(edtMaxTrackTime, &QLineEdit::editingFinished, this, [this] { setMaxTrackTime(); });
    connect(ckIgnoreT, &QCheckBox::clicked, this, [this] { ckIgnoreTClick(); });
    connect(ckCustomT, &QCheckBox::clicked, this, [this] { setCustomT(); });
    edtTowTimeLines->installEventFilter(this);
    ckCustomT->installEventFilter(this);
}

TDistanceUnit TTrackEditorPage::Unit() const
{
    // An index other than 0 or 2, including none chosen, counts as inches, the choice the
    // constructor makes.
    switch (rdoUnits->itemIndex()) {
    case 0: return TDistanceUnit::Metres;
    case 2: return TDistanceUnit::Miles;
    default: return TDistanceUnit::Inches;
    }
}

int TTrackEditorPage::sectionsColumn(const char* title) const
{
    // Compares with the title row. Save treats -1 as a missing column and leaves that value of the
    // section alone.
    for (int c = 0; c < sgdSections->colCount(); ++c) {
        if (sgdSections->cells(c, 0) == QLatin1String(title))
            return c;
    }
    return -1;
}

bool TTrackEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == sgdTimeLines->viewport()) {
            const QModelIndex at = sgdTimeLines->indexAt(mouse->position().toPoint());
            // A press outside the cells gives -1, which the commands refuse. The view counts rows
            // without the titles, so its row 0 is row 1 of the cells.
            TimelineCol = at.isValid() ? at.column() : -1;
            TimelineRow = at.isValid() ? at.row() + 1 : -1;
        } else if (watched == sgdSections->viewport()) {
            const QModelIndex at = sgdSections->indexAt(mouse->position().toPoint());
            ActiveCol = at.isValid() ? at.column() : -1;
            ActiveRow = at.isValid() ? at.row() + 1 : -1;
        } else if (watched == ckCustomT && mouse->button() == Qt::RightButton) {
            // A right press does not toggle the box, so setCustomT runs with the state as it is:
            // on a ticked box it asks for the record again, on an unticked one it clears it.
            setCustomT();
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == sgdTimeLines->viewport()) {
            // addTimeLine works on the grid's current row. Returning true keeps the double click
            // from also opening the cell's editor.
            addTimeLine();
            return true;
        }
        if (watched == edtTowTimeLines) {
            // Puts in a ready list with its commas at both ends. It is just text in the box until
            // Save stores it.
            edtTowTimeLines->setText(QStringLiteral(",SF,SFT,T1,T1T,BS,T3,T3T,FS,"));
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched == sgdTimeLines) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter in a cell's editor (its editor passes the key on to the grid)
        // applies the typed distance once the editor has written its cell,
        // which it does next: the key's release may reach the editor rather
        // than the grid, and must not apply it twice.
        m_enterApplied = enter && sgdTimeLines->isEditing();
        if (m_enterApplied)
            QMetaObject::invokeMethod(this, [this, key] { sgdTimeLinesKeyUp(key); }, Qt::QueuedConnection);
        // Delete on a timing line asks to remove it; it must not open the cell's editor.
        if (key == Qt::Key_Delete && !sgdTimeLines->isEditing())
            return true;
    }
    if (event->type() == QEvent::KeyRelease && watched == sgdTimeLines) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The exchange is reached only for Enter: it swallows the one release whose press was
        // already applied and clears the mark, so a later Enter counts again. Delete acts here on
        // its release, since its press was held back above.
        if (!((key == Qt::Key_Return || key == Qt::Key_Enter) && std::exchange(m_enterApplied, false)))
            sgdTimeLinesKeyUp(key);
    }
    return QWidget::eventFilter(watched, event);
}

void TTrackEditorPage::mousePressEvent(QMouseEvent* event)
{
    // Shift+Ctrl+right click reveals "Ignore $T".
    if (event->button() == Qt::RightButton && (event->modifiers() & Qt::ShiftModifier)
        && (event->modifiers() & Qt::ControlModifier)) {
        ckIgnoreT->setVisible(true);
        ckIgnoreT->setEnabled(true);
    }
    QWidget::mousePressEvent(event);
}

// ---- the refresh -------------------------------------------------------------------

void TTrackEditorPage::sizeGrids()
{
    // Each column as wide as its sample text, or as its title with the header's margins
    // where that is wider ("Active" over a Y/X flag), each grid as wide as its columns.
    const auto size = [](lv::StringGrid* g, std::initializer_list<const char*> samples) {
        const QFontMetrics fm(g->font());
        const int rowHeight = fm.height() + 3;
        g->verticalHeader()->setMinimumSectionSize(rowHeight);
        g->verticalHeader()->setDefaultSectionSize(rowHeight);
        int width = 25;
        int c = 0;
        for (const char* sample : samples) {
            // The title's size hint can win over the sample, so a short sample such as "XXX" does
            // not cut off a longer title.
            const int w = std::max(fm.horizontalAdvance(QString::fromLatin1(sample)) + 5,
                                   g->horizontalHeader()->sectionSizeHint(c));
            g->setColWidth(c++, w);
            // Five columns of 40 pixels give 25 + 5 × 41 = 230 for the grid.
            width += w + 1;
        }
        g->setFixedWidth(width);
    };
    // The samples go with the columns by position. A new column needs one here, or its width is
    // neither set nor counted in the grid's.
    size(sgdTimeLines, {"XXXXX", "0.000000X", "XXXXX", "XXX", "XXX"});
    size(sgdSections, {"XXXXX", "XXXXX", "XXXXX", "XXXXX", "0.000000X", "00.0000X", "XXX", "XXX", "XXX", "XXX", "XXX", "XXX"});
    // The window as wide as the section grid's right edge and a margin.
    QWidget* window = this->window();
    if (!isVisible() || !window || !window->layout())
        return;
    // Applies the new fixed widths at once; otherwise the grid's right edge would be measured at
    // its old place.
    window->layout()->activate();
    const int right = sgdSections->mapTo(window, QPoint(sgdSections->width(), 0)).x();
    lv::growWithinScreen(window, QSize(right + 20, window->height()));
}

void TTrackEditorPage::tabTrackEditorShow(bool full)
{
    // With `full` false only the column widths and the section grid are renewed. The boxes and the
    // timing line grid keep their content, so a caller that changed TimeLines must call
    // fillTimeLines itself.
    sizeGrids();
    if (full) {
        const TTrackData& t = LiveTrackData;
        edtTrackName->setText(t.TrackName);
        edtTrackVenue->setText(t.Venue);
        if (LiveSessionInfo.Metric) {
            edtTrackLength->setText(TrackLengthText());
            labTrackLength->setText(QStringLiteral("Track Length (km)"));
            if (rdoUnits->itemIndex() != 0) {
                // The blocked signal would call this method again from within itself. As choosing
                // a unit also leads here, a metric session returns to metres.
                const QSignalBlocker block(rdoUnits);
                rdoUnits->setItemIndex(0);
            }
        } else {
            edtTrackLength->setText(TrackLengthText());
            labTrackLength->setText(QStringLiteral("Track Length (miles)"));
        }
        edtControlLine->setText(t.ControlLine);
        edtPitControlLine->setText(t.PitControlLine);
        edtStartLine->setText(t.StartLine);
        edtBlendLine->setText(BlendLine);
        edtBlendTrack->setText(BlendTrackLine);
        edtStintStart->setText(StintStartLine);
        edtStintEnd->setText(StintEndLine);
        edtPitInCommit->setText(PitInCommitLine);
        edtPitLane->setText(PitLaneLine);
        edtInLap->setText(t.InLap);
        edtOutLap->setText(t.OutLap);
        edtTowTimeLines->setText(SpeedTrapLines);
        // The resolution divides the times shown, so zero or less is replaced by 1.
        const int32_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
        edtMaxTrackTime->setText(
            TicksToSecondsText(double(MaxTrackTime), resolution, 12, SetupTimeDecimals(resolution)));
        // The box is the reverse of the filter: ticked means that the track filter is off. Without
        // a TimeGear it shows unticked. An active "Ignore $T" is made visible here, but an
        // inactive one is not hidden again.
        const bool ignored = TimeGear && !TimeGear->Filter(TTimeGear::fsTrack);
        ckIgnoreT->setChecked(ignored);
        if (ignored) {
            ckIgnoreT->setVisible(true);
            ckIgnoreT->setEnabled(true);
        }
        fillTimeLines();
        // Grown so that fillSections finds a time entry for each section; a longer list is left as
        // it is.
        if (SectionTimesScratch.length() < LiveTrackData.Sections.length())
            SectionTimesScratch.setLength(LiveTrackData.Sections.length());
    }
    fillSections();
}

void TTrackEditorPage::fillTimeLines()
{
    const TTrackData& t = LiveTrackData;
    // The title row plus one row per line, and one blank row when there are no lines.
    sgdTimeLines->setRowCount(std::max(t.TimeLines.length() + 1, 2));
    sgdTimeLines->gridModel()->clearRows();
    for (int32_t i = 0; i < t.TimeLines.length(); ++i) {
        const TTimeLine& l = t.TimeLines[i];
        // A line without a name appears under its ZorvikLoopName. addTimeLine and
        // sgdTimeLinesKeyUp look the line up by the text of this cell.
        sgdTimeLines->setCells(0, i + 1, l.Name.isEmpty() ? l.ZorvikLoopName : l.Name);
        sgdTimeLines->setCells(1, i + 1, LineDistanceText(l.LapDistance, Unit()));
        sgdTimeLines->setCells(2, i + 1, l.TrackLine);
        sgdTimeLines->setCells(3, i + 1, l.IsInPit ? QStringLiteral("Y") : QStringLiteral("N"));
        sgdTimeLines->setCells(4, i + 1, l.Live ? QStringLiteral("Y") : QStringLiteral("X"));
    }
}

void TTrackEditorPage::fillSections()
{
    TTrackData& t = LiveTrackData;
    const int32_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    // Sized for the whole list first and cut at the end to the rows really used: ten sections with
    // STOPTIME among them start with 11 rows and finish with 10.
    sgdSections->setRowCount(std::max(t.Sections.length() + 1, 2));
    sgdSections->gridModel()->clearRows();
    m_rowSections.clear();
    int row = 0;
    for (int32_t i = 0; i < t.Sections.length(); ++i) {
        TSectionData& s = t.Sections[i];
        if (s.Name == QLatin1String("STOPTIME"))
            continue;
        ++row;
        // Entry r - 1 belongs to grid row r. The list position is kept beside the name because the
        // skipped section makes rows and positions differ.
        m_rowSections.append({i, s.Name});
        // Filling the grid also changes the model here: an empty alias takes the section's name
        // for good.
        if (s.Alias.isEmpty())
            s.Alias = s.Name;
        sgdSections->setCells(0, row, s.Name);
        sgdSections->setCells(1, row, s.Alias);
        sgdSections->setCells(2, row, s.StartLine);
        sgdSections->setCells(3, row, s.EndLine);
        sgdSections->setCells(4, row, SectionLengthText(s.Length, Unit()));
        // Times are read by list position, not by row. A second is 1000 × resolution units, so
        // 83456 at resolution 1 shows as 83.4560.
        sgdSections->setCells(5, row,
                              i < SectionTimesScratch.length()
                                  ? FormatFixedSeconds(std::as_const(SectionTimesScratch)[i].SectionTime / 1000.0 / resolution, 7, 4)
                                  : QString());
        // A letter anywhere in the type marks its column: "SP" puts a Y under PHY and PIT.
        for (int k = 0; k < 6; ++k)
            sgdSections->setCells(6 + k, row, s.SectionType.contains(kTypeColumns[k].second) ? QStringLiteral("Y") : QString());
    }
    sgdSections->setRowCount(std::max(row + 1, 2));
}

// ---- Save --------------------------------------------------------------------------

void TTrackEditorPage::SaveTrackConfiguration()
{
    // A cell still being typed into counts as typed.
    sgdSections->commitEditor();
    TTrackData& t = LiveTrackData;
    // Columns are found by title; one that is missing gives -1 and its step is skipped.
    const int sec = sectionsColumn("SEC");
    const int alias = sectionsColumn("ALIAS");
    const int start = sectionsColumn("START");
    const int end = sectionsColumn("END");
    const int length = sectionsColumn("Length");
    // Every Length cell first: a bad one is named and nothing changes.
    if (length >= 0) {
        // This pass must stay ahead of the first change to the model. The later loop reads the
        // lengths without checking for a number, relying on the check made here. Rows without a
        // section name are left out of both.
        for (int r = 1; r < sgdSections->rowCount(); ++r) {
            const QString cell = sgdSections->cells(length, r);
            if (sec >= 0 && !sgdSections->cells(sec, r).isEmpty() && !cell.isEmpty() && !MilesFromText(cell, Unit())) {
                lv::ShowMessage(QStringLiteral("'") + cell + QStringLiteral("' is not a valid length (section ")
                                    + sgdSections->cells(sec, r) + QStringLiteral(")."),
                                lv::MessageKind::Error, this);
                return;
            }
        }
    }
    // 1. The rows.
    for (int r = 1; r < sgdSections->rowCount() && sec >= 0; ++r) {
        const QString name = sgdSections->cells(sec, r);
        if (name.isEmpty())
            continue;
        // A name the list does not know is appended as a new section. Typing over a SEC cell
        // therefore adds one and leaves the earlier section in the list.
        int32_t i = GetSectionIndex(name);
        if (i < 0)
            i = t.Sections.append(TSectionData {});
        // Taken anew for each row, because an append may move the list's elements.
        TSectionData& s = t.Sections[i];
        s.Name = name;
        if (alias >= 0) {
            // An empty alias falls back to the name, while empty START, END and Length cells leave
            // the stored value as it was.
            if (sgdSections->cells(alias, r).isEmpty())
                sgdSections->setCells(alias, r, s.Name);
            s.Alias = sgdSections->cells(alias, r);
        }
        if (start >= 0 && !sgdSections->cells(start, r).isEmpty())
            s.StartLine = sgdSections->cells(start, r);
        if (end >= 0 && !sgdSections->cells(end, r).isEmpty())
            s.EndLine = sgdSections->cells(end, r);
        // Only a changed text is parsed. A length of 0.1234567 miles shows as 0.123457, and
        // reading that back would move it without an edit.
        if (length >= 0 && !sgdSections->cells(length, r).isEmpty()
            && sgdSections->cells(length, r) != SectionLengthText(s.Length, Unit()))
            s.Length = *MilesFromText(sgdSections->cells(length, r), Unit());
    }
    // 2.
    t.InLap = edtInLap->text();
    t.OutLap = edtOutLap->text();
    // The line names from here on go into globals as typed; whether a timing line of that name
    // exists is not checked.
    PitLaneLine = edtPitLane->text();
    BlendLine = edtBlendLine->text();
    BlendTrackLine = edtBlendTrack->text();
    StintStartLine = edtStintStart->text();
    StintEndLine = edtStintEnd->text();
    PitInCommitLine = edtPitInCommit->text();
    // 3.
    if (edtTrackLength->text() == TrackLengthText())
        t.TrackLength = LiveSessionInfo.TrackLength;
    else if (const std::optional<double> v = MapNumber(edtTrackLength->text()))
        t.TrackLength = LiveSessionInfo.Metric ? *v / 1.609344 : *v;
    // A text that is no number leaves the track's length as it was, and the session then takes
    // that value. In a metric session a typed 5 is stored as 3.1069 miles.
    LiveSessionInfo.TrackLength = t.TrackLength;
    // 4.
    t.StartLine = edtStartLine->text();
    t.ControlLine = edtControlLine->text();
    t.PitControlLine = edtPitControlLine->text();
    // The indexes are looked up before step 7, which empties the list of timing lines.
    t.ControlLineIndex = GetTimeLineIndex(t.ControlLine, false);
    t.PitControlLineIndex = GetTimeLineIndex(t.PitControlLine, false);
    // 5. Aliases to the track INI, type letters from the columns.
    lv::IniFile ini(TrackIniFile());
    // Goes through the model rather than the grid, so it also reaches sections that have no row.
    // Names must match exactly here.
    for (TSectionData& s : t.Sections) {
        int row = -1;
        for (int r = 1; r < sgdSections->rowCount() && row < 0; ++r) {
            if (sgdSections->cells(0, r) == s.Name)
                row = r;
        }
        if (row >= 0) {
            if (alias >= 0)
                s.Alias = sgdSections->cells(alias, row);
            ini.writeString(QStringLiteral("Alias"), s.Name, s.Alias);
            const auto yes = [&](const char* title) {
                const int c = sectionsColumn(title);
                return c >= 0 && sgdSections->cells(c, row) == QLatin1String("Y");
            };
            // Only a capital "Y" counts as set; whatever else is typed in a type cell counts as
            // no.
            s.SectionType = SectionTypeFromColumns(yes("PHY"), yes("LOG"), yes("SPD"), yes("PIT"), yes("INT"), yes("CUS"));
        } else {
            // A section without a row, such as STOPTIME, which the grid leaves out, ends up with
            // no type letters.
            s.SectionType.clear();
        }
        // The positions from before the save are dropped for every section, with or without a row;
        // the lengths taken from the grid stay.
        s.StartDistance = -1;
        s.LapDistance = -1;
    }
    // The INI's name is made from the map's, so without a map there is no file to update.
    if (!TrackMapFileName.isEmpty())
        ini.updateFile();
    // 6.
    SpeedTrapLines = FramedTowTimeLines(edtTowTimeLines->text());
    // 7.
    t.TimeLines.setLength(0);
    // Runs once all edits are in the model, and before SaveTrack, so the track is stored in its
    // state after the rebuild.
    RebuildTimes();
    // 8.
    SaveTrack();
    // The full refresh shows what was really stored, such as the commas added around the tow list.
    tabTrackEditorShow(true);
}

// ---- the section commands ----------------------------------------------------------

void TTrackEditorPage::ApplyTimelinetoSections()
{
    // Without timing lines the sections stay as they are.
    if (!GenerateSectionsFromTimeLines(LiveTrackData, PitLaneLine))
        return;
    // Called directly, so unlike in RebuildTimes an exception goes on to the caller. The command
    // does not call SaveTrack itself.
    UpdateSectionTimes(true);
    tabTrackEditorShow(false);
}

void TTrackEditorPage::afterSectionListChanged()
{
    // The common end of adding and deleting a section. The track is stored and shown after its
    // times are rebuilt, and the section times of the competitors follow last.
    RebuildTimes();
    SaveTrack();
    tabTrackEditorShow(true);
    RegenerateSectionTImes();
}

void TTrackEditorPage::AddSection()
{
    const std::optional<QString> name = Ask(QStringLiteral("Add Section"), QStringLiteral("Section Name"), QString());
    if (!name)
        return;
    // A name already in the list turns the command into an edit: the title says so and the
    // section's present lines are offered as answers.
    const int32_t existing = GetSectionIndex(*name);
    const QString title = (existing >= 0 ? QStringLiteral("Edit Section ") : QStringLiteral("Add Section ")) + *name;
    const std::optional<QString> startLine = Ask(title, QStringLiteral("Start Label"),
                                                 existing >= 0 ? LiveTrackData.Sections[existing].StartLine : QString());
    if (!startLine)
        return;
    const std::optional<QString> endLine = Ask(title, QStringLiteral("End Label"),
                                               existing >= 0 ? LiveTrackData.Sections[existing].EndLine : QString());
    if (!endLine)
        return;
    // Built from scratch, so an edited section is replaced as a whole: its type becomes "C", its
    // alias the name, and its other fields start at their defaults.
    TSectionData s;
    s.Name = *name;
    s.Alias = *name;
    s.StartLine = *startLine;
    s.EndLine = *endLine;
    s.SectionType = QStringLiteral("C");
    const int32_t from = GetTimeLineIndex(*startLine, false);
    const int32_t to = GetTimeLineIndex(*endLine, false);
    if (from >= 0 && to >= 0) {
        s.StartDistance = LiveTrackData.TimeLines[from].LapDistance;
        s.LapDistance = LiveTrackData.TimeLines[to].LapDistance;
        // An end line before the start line makes a section across the finish, which gets the
        // track length added.
        s.Length = SectionLengthMiles(s.StartDistance, s.LapDistance, LiveSessionInfo.TrackLength);
    } else {
        // At least one line is missing, and the message names which. Ignore adds the section with
        // the default distances and length of a new record.
        QString text;
        if (from >= 0)
            text = QStringLiteral("Section End Timeline (") + *endLine
                + QStringLiteral(") not found. Please use a valid timeline for the end of the section. Cancel to Abort, Ignore to Add anyways.");
        else if (to >= 0)
            text = QStringLiteral("Section Start Timeline (") + *startLine
                + QStringLiteral(") not found. Please use a valid timeline for the start of the section. Cancel to Abort, Ignore to Add anyways.");
        else
            text = QStringLiteral("Section Timelines (") + *startLine + QStringLiteral(", ") + *endLine
                + QStringLiteral(") not found. Please use valid timelines for the start and end of the section. Cancel to Abort, Ignore to Add anyways.");
        if (!lv::ConfirmCancelIgnore(text, this))
            return;
    }
    // Looked up again after the last answer: the feed may have changed the list meanwhile.
    const int32_t at = GetSectionIndex(*name);
    if (at >= 0) {
        LiveTrackData.Sections[at] = s;
    } else {
        LiveTrackData.Sections.append(s);
        LiveTrackData.SectionCount = LiveTrackData.Sections.length();
    }
    afterSectionListChanged();
}

int32_t TTrackEditorPage::pressedSection() const
{
    // The grid leaves out STOPTIME, so a row is not a list position: each row
    // remembers the section it shows.
    if (ActiveRow < 1 || ActiveRow > m_rowSections.size())
        return -1;
    // Row 1 is entry 0. The bounds check before this also turns away the -1 of a press outside the
    // rows.
    const TRowSection& shown = m_rowSections[ActiveRow - 1];
    return sectionAfterQuestion(shown.Index, shown.Name);
}

int32_t TTrackEditorPage::sectionAfterQuestion(int32_t asked, const QString& name)
{
    // The feed may have changed the list since the row was filled or while the question was open.
    if (LiveTrackData.Sections.isValidIndex(asked) && LiveTrackData.Sections[asked].Name == name)
        return asked;
    // If the section stood at position 2 and one before it was removed, position 2 now holds
    // another name, and the search by name finds it at 1. A negative result means that it is gone.
    return GetSectionIndex(name);
}

void TTrackEditorPage::deleteSection()
{
    const int32_t i = pressedSection();
    if (i < 0)
        return;
    // Copied before the question, since the list may change while the dialog is open and the index
    // alone would no longer identify the section.
    const QString name = LiveTrackData.Sections[i].Name;
    if (!lv::ConfirmOkCancel(QStringLiteral("Delete Section ") + name
                                 + QStringLiteral("? This will remove the section from all reports, proceed with caution. Not recommended during sessions."),
                             this))
        return;
    const int32_t at = sectionAfterQuestion(i, name);
    if (at < 0)
        return;
    LiveTrackData.Sections.remove(at);
    LiveTrackData.SectionCount = LiveTrackData.Sections.length();
    afterSectionListChanged();
}

void TTrackEditorPage::DisableSectionClick()
{
    const int32_t i = pressedSection();
    if (i < 0)
        return;
    const QString name = LiveTrackData.Sections[i].Name;
    if (!lv::ConfirmOkCancel(QStringLiteral("Deactivate Section ") + name + QStringLiteral("? This will deactivate the section."),
                             this))
        return;
    const int32_t at = sectionAfterQuestion(i, name);
    if (at < 0)
        return;
    // The section stays in the list and in the grid, marked unusable and with "C" in place of its
    // former letters. This command does not store the track itself.
    LiveTrackData.Sections[at].Usable = false;
    LiveTrackData.Sections[at].SectionType = QStringLiteral("C");
    tabTrackEditorShow(true);
}

void TTrackEditorPage::RegenerateSectionTImes()
{
    // Taken by reference, so the rebuild works on the live competitors and not on copies.
    for (TCompetitorInfo& c : LiveCompetitors)
        RebuildSectionTimes(c, true);
}

void TTrackEditorPage::mnuResetTrackClick()
{
    if (!lv::ConfirmYesNo(QStringLiteral("Clear Track Configuration?"), this))
        return;
    // Empties the lists, both record texts and the counters. The track's name, venue, length and
    // control lines are not touched.
    TTrackData& t = LiveTrackData;
    t.Sections.setLength(0);
    t.ExtraSections.setLength(0);
    t.TimeLines.setLength(0);
    t.SpareSections1.setLength(0);
    t.SpareSections2.setLength(0);
    t.SpareSections3.setLength(0);
    t.TrackRecordText.clear();
    t.TimelineRecordText.clear();
    t.SectionCount = 0;
    t.LSections = 0;
    t.SPSections = 0;
}

// ---- the timing lines --------------------------------------------------------------

void TTrackEditorPage::addTimeLine()
{
    // 0 stands for no current row; the first question then starts empty and no line is offered for
    // editing.
    const int row = sgdTimeLines->currentIndex().isValid() ? sgdTimeLines->currentIndex().row() + 1 : 0;
    QString name;
    int32_t found = -1;
    if (row > 0 && row < sgdTimeLines->rowCount()) {
        name = sgdTimeLines->cells(0, row);
        found = GetTimeLineIndex(name, false);
    }
    const QString title = QStringLiteral("Add/Edit Timeline");
    const std::optional<QString> label = Ask(title, QStringLiteral("Timeline label"), name);
    if (!label || label->trimmed().isEmpty())
        return;
    const QString line = label->trimmed();
    // `found` serves only to offer the present distance. The line to change is looked up later by
    // the label typed, which may be another one.
    const QString preset = found >= 0 ? GpsNumberText(LiveTrackData.TimeLines[found].LapDistance) : QString();
    const std::optional<QString> distanceText = Ask(title, QStringLiteral("Distance from SF"), preset);
    if (!distanceText)
        return;
    // No number and a negative number both end in the check below, while 0 is accepted. The value
    // is stored as metres whatever unit the grid shows.
    const double distance = MapNumber(*distanceText).value_or(-1.0);
    if (distance < 0)
        return;
    const std::optional<QString> track =
        Ask(title, QStringLiteral("Track Timeline, enter equivalent track timeline name."), line);
    if (!track)
        return;
    // Looked up after the last question, so a cancel at any step leaves the model unchanged and a
    // list altered meanwhile does no harm.
    const int32_t i = GetTimeLineIndex(line, true);
    if (i < 0)
        return;
    TTimeLine& l = LiveTrackData.TimeLines[i];
    l.Name = line;
    l.TrackLine = track->trimmed();
    l.LapDistance = distance;
    // A line that names another line as its track equivalent lies in the pits: SFP with SF is a
    // pit line, T1 with T1 is not. The comparison is exact, so a difference in case also makes it
    // one.
    l.IsInPit = l.Name != l.TrackLine;
    // Needed besides the refresh below, which with `false` does not refill the timing lines.
    fillTimeLines();
    tabTrackEditorShow(false);
}

void TTrackEditorPage::sgdTimeLinesKeyUp(int key)
{
    // TimelineRow comes from the last mouse press, not from the grid's current cell. It may be -1,
    // or lie beyond a grid that has shrunk since.
    if (TimelineRow < 1 || TimelineRow >= sgdTimeLines->rowCount())
        return;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        sgdTimeLines->commitEditor(); // the typed distance is the cell's
    else if (sgdTimeLines->isEditing())
        return; // Delete inside a cell's editor deletes a character, not the line
    // Read after the commit above, so that the cells hold what was typed.
    const QString name = sgdTimeLines->cells(0, TimelineRow);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const int32_t i = GetTimeLineIndex(name, false);
        const QString typed = sgdTimeLines->cells(1, TimelineRow);
        // A text still as shown is not parsed. 100 metres show as 3937 inches, which would come
        // back as 99.9998 metres.
        if (i >= 0 && !sgdTimeLines->cells(2, TimelineRow).isEmpty()
            && typed != LineDistanceText(LiveTrackData.TimeLines[i].LapDistance, Unit())) {
            if (const std::optional<double> metres = MetresFromText(typed, Unit()))
                LiveTrackData.TimeLines[i].LapDistance = *metres;
        }
        tabTrackEditorShow(false);
    } else if (key == Qt::Key_Delete) {
        if (!lv::ConfirmYesNo(QStringLiteral("Delete Timeline?"), this))
            return;
        // Looked up by name after the question, because the row's position may no longer fit the
        // list. A line that has gone meanwhile removes nothing.
        const int32_t i = GetTimeLineIndex(name, false);
        if (i >= 0)
            LiveTrackData.TimeLines.remove(i);
        fillTimeLines();
        tabTrackEditorShow(false);
    }
}

// ---- the track record, the filter, the rest --------------------------------------

void TTrackEditorPage::setCustomT()
{
    if (ckCustomT->isChecked()) {
        // An earlier custom record goes before the one in the track data, so asking again starts
        // from the user's own text.
        if (!CustomTrackRecord.isEmpty())
            LiveTrackData.TrackRecordText = CustomTrackRecord;
        const QString text = LiveTrackData.TrackRecordText;
        // Input boxes hold 255 characters; the second one takes all the rest, so no record is cut.
        const QString part1 = text.left(255);
        // Empty for up to 255 characters; a record of 300 is split into 255 and 45.
        const QString part2 = text.mid(255);
        const QString title = QStringLiteral("Over Ride TrackInfo");
        // Cancelling an input box keeps that part as it was offered and does not end the command.
        const QString answer1 = Ask(title, QStringLiteral("Enter replacement $T part 1/2"), part1).value_or(part1);
        const QString answer2 = Ask(title, QStringLiteral("Enter replacement $T part 2/2"), part2).value_or(part2);
        // The joined text goes to its ANSI form and back, so the record kept is the text as it
        // comes out of that conversion.
        CustomTrackRecord = AnsiToString(StringToAnsi(answer1 + answer2));
        if (Shell())
            Shell()->InjectLine(CustomTrackRecord);
    } else {
        // Drops the custom record only; the text already copied into the track data is not put
        // back here.
        CustomTrackRecord.clear();
    }
    tabTrackEditorShow(false);
}

void TTrackEditorPage::ckIgnoreTClick()
{
    // Reversed as in the refresh: ticking the box turns the track filter off.
    if (TimeGear)
        TimeGear->SetFilter(TTimeGear::fsTrack, !ckIgnoreT->isChecked());
}

void TTrackEditorPage::setMaxTrackTime()
{
    const int32_t resolution = LiveSessionInfo.TimeResolution > 0 ? LiveSessionInfo.TimeResolution : 1;
    // Truncating 1.005 × 1000 gives 1004: the time shown is kept as it is.
    if (edtMaxTrackTime->text() == TicksToSecondsText(double(MaxTrackTime), resolution, 12, SetupTimeDecimals(resolution)))
        return;
    // A text that is no number leaves the setting as it was, and the box keeps what was typed.
    const std::optional<double> seconds = MapNumber(edtMaxTrackTime->text());
    if (!seconds)
        return;
    // One second is 1000 × resolution units: 90.5 seconds at resolution 10 give 905000. Fractions
    // of a unit are cut off, not rounded.
    const double ticks = std::trunc(*seconds * 1000.0 * resolution);
    // The limit is that of a 32-bit number although the setting is stored in 64 bits. At
    // resolution 1 it lies a little above 2147483 seconds; a value beyond it is not taken.
    if (ticks < double(std::numeric_limits<int32_t>::min()) || ticks > double(std::numeric_limits<int32_t>::max()))
        return;
    MaxTrackTime = int64_t(ticks);
}

void TTrackEditorPage::LoadTrackConfiguration()
{
    if (frmCarTracker)
        frmCarTracker->LoadMap();
    // Renews the section grid only; texts in the boxes and the timing line grid stay as they are.
    tabTrackEditorShow(false);
}
