#include "feed/CompletedLap.h"

#include "feed/FeedModel.h"
#include "feed/FeedText.h"
#include "model/SessionDatabase.h"
#include "model/SessionRows.h"
#include "util/DateTime.h"

TLapRowsResult WriteCompletedLapRows(TCompetitorInfo& c, const TCompletedLapFields& fields, bool newLap,
                                     const std::function<void(TCompetitorInfo&, int)>& onCompletedLap)
{
    if (!tblSession || !dbSession)
        return TLapRowsResult::Stop;
    if (c.ClassName.isEmpty())
        return TLapRowsResult::Stop;
    // The four gap fields are written as numbers: a record without them is bad.
    if (!fields.TimeBLeader || !fields.LapsBLeader || !fields.TimeBPrec || !fields.LapsBPrec)
        return TLapRowsResult::Failed;

    // The record's own session code, number, status and gaps stand for the car's.
    TSessionRowFacts facts = SessionRowFactsOf(c, DateTimeNow());
    facts.SessionCode = fields.SessionCode;
    facts.Number = FeedToQString(fields.CarNumber);
    facts.TransponderID = fields.TransponderID;
    facts.Status = FeedToQString(fields.Status);
    facts.TimeBLeader = *fields.TimeBLeader;
    facts.LapsBLeader = *fields.LapsBLeader;
    facts.TimeBPrec = *fields.TimeBPrec;
    facts.LapsBPrec = *fields.LapsBPrec;

    // Each row is posted whole or not at all (a row with a field that could not
    // be set is cancelled); the rows join the database's batched transaction.
    if (!WriteSessionRow(*tblSession, facts))
        return TLapRowsResult::Failed;
    if (!newLap)
        return TLapRowsResult::Continue;
    if (!tblSessionLog)
        return TLapRowsResult::Stop;
    if (!AppendSessionLogRow(*tblSessionLog, facts))
        return TLapRowsResult::Failed;

    // The running minima of the next lap start from the current gap.
    c.MinimumGap = c.GapOnTrack;
    c.MinGapOnStraights = c.GapOnTrack;
    if (onCompletedLap)
        onCompletedLap(c, c.Laps);
    return TLapRowsResult::Continue;
}
