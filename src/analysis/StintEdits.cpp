// The stint report's commands that correct stints by hand: each gathers the
// user's answers on a copy, finds the stint again (the feed may have moved on
// while a question was open), then applies everything in one step.

#include "analysis/StintReport.h"
#include "analysis/calc/StintEditCalc.h"

#include "model/Globals.h"
#include "model/SessionDatabase.h"
#include "model/Stints.h"
#include "platform/DbTable.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "util/ui/DatasetModel.h"

#include <QAction>

namespace {

// The report row's stint, none without a current row.
std::optional<TStintIdentity> identityOf(const TfrmStintReport& report)
{
    // Tested first, since the values below are read from the current row.
    if (report.currentRow() < 0)
        return std::nullopt;
    // The identity holds values, not an index, so it can still find the stint after the lists have
    // changed.
    TStintIdentity id;
    id.Car = report.currentValue(QStringLiteral("Car")).toString();
    id.LapIn = report.currentValue(QStringLiteral("Lap_IN")).toInt();
    id.LapOut = report.currentValue(QStringLiteral("Lap_OUT")).toInt();
    id.Driver = report.currentValue(QStringLiteral("Driver")).toString();
    return id;
}

// The car and stint index of an identity, or none.
std::optional<std::pair<int32_t, int32_t>> locate(const TStintIdentity& id)
{
    const ArrayOfCompetitors& cars = std::as_const(LiveCompetitors);
    const int32_t c = StintReportCarIndex(cars, id.Car.trimmed());
    // An unknown car is caught here, before its index is used to search for the stint.
    if (!cars.isValidIndex(c))
        return std::nullopt;
    const int32_t h = FindStint(cars[c], id);
    if (h < 0)
        return std::nullopt;
    return std::make_pair(c, h);
}

// The returned function keeps the parent pointer, so it must not be used after that window is
// gone. Here it is only passed straight into a question.
TStintAsker asker(QWidget* parent)
{
    return [parent](const QString& caption, const QString& prompt, const QString& text) {
        return popups::AskText(parent, caption, prompt, text);
    };
}

const QString kGone = QStringLiteral("Stint Times - the stint changed meanwhile; nothing was written");

} // namespace

// Totals come first so that the table is saved with them, and the report is refreshed last. An
// invalid index skips only the totals. The save and refresh still run.
void TfrmStintReport::completeEdit(int32_t competitor)
{
    if (LiveCompetitors.isValidIndex(competitor))
        UpdateStintTotals(LiveCompetitors[competitor]);
    SaveStintsToTable(true);
    RefreshStintTimes();
}

void TfrmStintReport::EditStint()
{
    if (currentRow() >= 0)
        EditStintDialog(QString());
}

// The shared path for editing and inserting. ask returns the answered stint, or none to cancel.
// apply writes it to the list and returns the index from which the neighbour rules are applied.
void TfrmStintReport::changeStint(const std::function<std::optional<TStint>(const TStint&, const TStintEditContext&)>& ask,
                                  const std::function<int32_t(DynArray<TStint>&, int32_t, const TStint&)>& apply)
{
    // Taken once before the question, so both searches look for the same stint even if the current
    // row moves meanwhile.
    const std::optional<TStintIdentity> id = identityOf(*this);
    if (!id)
        return;
    const auto at = locate(*id);
    if (!at)
        return;
    const TCompetitorInfo& car = std::as_const(LiveCompetitors)[at->first];
    const std::optional<TStint> answer = ask(std::as_const(car.Stints)[at->second], StintEditContextOf(car, LiveSessionInfo));
    // Up to here nothing has been changed, so cancelling needs no undo.
    if (!answer)
        return;
    // The prompts let the feed run: the stint is found again before anything is written.
    const auto now = locate(*id);
    if (!now) {
        setWindowTitle(kGone);
        return;
    }
    // Uses the new position, not the first one. If a stint was added ahead of it meanwhile, index
    // 3 may have become 4, and the old index would change the wrong stint.
    DynArray<TStint>& stints = LiveCompetitors[now->first].Stints;
    const int32_t from = apply(stints, now->second, *answer);
    // The context is built again from the live car, since the one given to the question may be out
    // of date.
    ApplyNeighbourRules(stints, from, StintEditContextOf(std::as_const(LiveCompetitors)[now->first], LiveSessionInfo));
    completeEdit(now->first);
}

void TfrmStintReport::EditStintDialog(const QString& column)
{
    changeStint(
        [&](const TStint& stint, const TStintEditContext& context) {
            return AskStintEdit(stint, column, context, asker(this));
        },
        [](DynArray<TStint>& stints, int32_t index, const TStint& edited) {
            // The stint keeps its place, so the neighbour rules start from the same index.
            ApplyStintFields(stints, index, edited);
            return index;
        });
}

void TfrmStintReport::InsertStint()
{
    changeStint(
        [&](const TStint& selected, const TStintEditContext& context) {
            return AskStintInsert(selected, context, asker(this));
        },
        [](DynArray<TStint>& stints, int32_t index, const TStint& inserted) {
            // The new stint goes behind the selected one: selected at 2, it lands at 3, and the
            // rules start from there.
            InsertStintAfter(stints, index, inserted);
            return index + 1;
        });
}

void TfrmStintReport::DeleteStint()
{
    const std::optional<TStintIdentity> id = identityOf(*this);
    if (!id)
        return;
    // Only spares the user a question about a stint that is already gone. Its position is not
    // kept, as it may change while the question is open.
    if (locate(*id)) {
        const QString question = QStringLiteral("Delete Stint for Car #") + id->Car + QStringLiteral(" from Lap ")
            + QString::number(id->LapIn) + QStringLiteral(" to Lap ") + QString::number(id->LapOut) + QLatin1Char('.');
        if (lv::ConfirmYesNo(question, this)) {
            const auto now = locate(*id);
            if (!now) {
                setWindowTitle(kGone);
            } else {
                // The table row is found by car number and both laps. A missing or closed table,
                // or no matching row, skips this step only, and the stint is still removed from
                // memory.
                if (tblStints && tblStints->isActive()
                    && tblStints->locate(u"Number;StartLap;EndLap",
                                         {std::as_const(LiveCompetitors)[now->first].CarNumber, qlonglong(id->LapIn),
                                          qlonglong(id->LapOut)}))
                    tblStints->deleteRow();
                DeleteStintAt(LiveCompetitors[now->first].Stints, now->second);
                // Follows the removal so that the totals no longer include the deleted stint.
                UpdateStintTotals(LiveCompetitors[now->first]);
                RefreshStintTimes();
            }
        }
    }
    // Every way but the one without a row ends with the table as memory holds it.
    SaveStintsToTable(true);
}

void TfrmStintReport::DeleteEmptyPitStops()
{
    // It changes every car at once: asked first.
    if (!lv::ConfirmYesNo(QStringLiteral("Delete every empty PITLANE stop (section time 0) of every car?"), this))
        return;
    const ArrayOfCompetitors& read = std::as_const(LiveCompetitors);
    // Each car is first searched through the read-only view. Only a car with a zero time is then
    // opened for writing.
    for (int32_t i = 0; i < read.length(); ++i) {
        bool zero = false;
        const DynArray<TSectionTimes>& sections = read[i].SectionTimes;
        // The search ends at the first zero, as one is enough to call for the removal.
        for (int32_t k = 0; k < sections.length() && !zero; ++k)
            zero = sections[k].SectionTime == 0;
        if (zero)
            RemoveZeroSectionTimes(LiveCompetitors[i].SectionTimes);
    }
    // The table is emptied before the form is shown again, so the rows from before the removal are
    // gone by then.
    if (hasTable())
        PopupDatabase().emptyTable(tableName());
    FormShow(this);
}
