/*
 * Builds the help sentence for a column key from constant tables and a few string rules, keeping
 * no state between calls. ColumnHelpText tries the exact keys with complete texts first, then the
 * TOP_ prefix, the section prefixes, a second exact table, the FTime rule and a third exact table,
 * and the first hit returns. A key that nothing matches comes back unchanged. The order is part of
 * the result, since an exact key may also contain the text that a later rule looks for.
 */
#include "grid/ColumnHelp.h"

#include <QStringView>

namespace {

// Text means different things by table: a complete sentence in kBeforeFamilies, and only the part
// after the key in the others. Moving an entry between tables means rewriting its text, or the key
// would appear twice or not at all.
struct THelp {
    // A whole key, except in kFamilies, where it is a prefix. It must end in a null, because its
    // length is found by scanning for one.
    const char16_t* Key;
    const char16_t* Text;
};

// Tested in this order; the first match decides. A few texts keep the
// spelling users know from earlier versions (" FLT", "TackGap2Us", "CLSDiff").
const THelp kBeforeFamilies[] = {
    {u"CK", u"CK - Check box to select competitor for other reports."},
    {u"P", u"P - Position"},
    {u"Nr", u"Nr - Car Number"},
    {u"Name", u"Name - Driver Name"},
    {u"FL", u"FL - Fast Lap number"},
    {u"FastTime", u"FastTime - Fastest lap time"},
    {u"BestSpeed", u"BestSpeed - Speed of the fastest lap"},
    {u"LapTime", u"LapTime - Last lap time"},
    {u"LastTime", u"LastTime - Last lap time"},
    {u"Laps", u"Laps - Laps completed"},
    {u"LastSpeed", u"LastSpeed - Speed of the last lap"},
    {u"Pace", u"Pace - Average of the recent laps"},
    {u"\u00B1 FLT", u" FLT - Delta to Fast Lap Time"},
    {u"Gap", u"Gap - Delta to preceding car"},
    {u"Gap SPD", u"Gap SPD - Speed delta to preceding car"},
    {u"GapOnTrack", u"GapOnTrack - Gap to the car ahead on track"},
    {u"GapToNext", u"GapToNext - Gap to the next car"},
    {u"ElapsedTime", u"ElapsedTime - Elapsed time of the session"},
    {u"PTS", u"PTS - Points"},
    {u"PTime", u"PTime - Previous fast lap time"},
    {u"\u00B1 PT", u" PT - Delta to Previous Fast Lap Time"},
    {u"PIC", u"PIC - Position in class"},
    {u"CLASS", u"CLASS - Class"},
    {u"STINT", u"STINT - Laps in the current stint"},
    {u"Diff", u"Diff - Delta to leader"},
    {u"Diff SPD", u"Diff SPD - Speed delta to leader"},
    {u"Gap2Us", u"Gap2Us - Gap to team car"},
    {u"Pits", u"Pits - Number of pit stops"},
    {u"LSP", u"LSP - Laps since pit"},
    {u"LapsDown", u"LapsDown - Laps down to the leader"},
    {u"OR", u"OR - Overall rank"},
    {u"BestTime", u"BestTime - Best lap time"},
    {u"Status", u"Status - Competitor status"},
    {u"St", u"St - Starting position"},
    {u"Led", u"Led - Laps led"},
    {u"MNT", u"MNT - Minimum time"},
    {u"P2P", u"P2P - Push to pass remaining"},
    {u"Tire", u"Tire - Tire type"},
    {u"TireLaps", u"TireLaps - Laps Per Tire Type for Primary/Alternate/Wet"},
    {u"LPit", u"LPit - Lap of the last pit stop"},
    {u"Outing Laps", u"Outing Laps - Visual display of laps since last pit"},
    {u"MSP", u"MSP - Most laps since pit"},
    {u"ThisPit", u"ThisPit - Time of the current pit stop"},
    {u"LastPit", u"LastPit - Time of the last pit stop"},
    {u"QWU", u"QWU - Qualifying warm-up lap"},
    {u"QL1", u"QL1 - Qualifying lap 1"},
    {u"QL2", u"QL2 - Qualifying lap 2"},
    {u"QL3", u"QL3 - Qualifying lap 3"},
    {u"QL4", u"QL4 - Qualifying lap 4"},
    {u"QTotal", u"QTotal - Qualifying total time"},
    {u"QLTime", u"QLTime - Qualifying lap time"},
    {u"QSpeed", u"QSpeed - Qualifying speed"},
    {u"QStatus", u"QStatus - Qualifying status"},
    {u"QLaps", u"QLaps - Qualifying laps"},
    {u"QRank", u"QRank - Qualifying rank"},
    {u"QAttempt", u"QAttempt - Qualifying attempt"},
    {u"QDay", u"QDay - Qualifying day"},
    {u"QTarget", u"QTarget - Lap Time required to match each competitor for current qualifier"},
    {u"QTotal+", u"QTotal+ - Qualifying total with projection"},
    {u"Tow FL", u"Tow FL - Fast lap with tow"},
    {u"Tow LL", u"Tow LL - Last lap with tow"},
    {u"Proj.", u"Proj. - Projected lap time"},
    {u"P+", u"P+ - Projected position"},
    {u"NTFLap", u"NTFLap - Non-tow fast lap number"},
    {u"NTFTime", u"NTFTime - Non-tow fast lap time"},
    {u"NTFSpeed", u"NTFSpeed - Non-tow fast lap speed"},
    {u"NTR", u"NTR - Non-tow rank"},
    {u"Team", u"Team - Team name"},
    {u"Engine", u"Engine - Engine"},
    {u"MaxL", u"MaxL - Maximum laps on the remaining fuel"},
    {u"L2G", u"L2G - Laps to go"},
    {u"RollAvg", u"RollAvg - Rolling lap average"},
    {u"BP", u"BP - Best position"},
    {u"WP", u"WP - Worst position"},
    {u"CLSDiff", u"CLSGap - Gap to class leader"},
    {u"CLSGap", u"CLSGap - Gap to previous car in class"},
    {u"Optimal", u"Optimal - Optimal lap from the best sections"},
    {u"LP+", u"LP+ - Positions gained in the last lap"},
    {u"TrackGap2Us", u"TackGap2Us - Gap to team car on track"},
    {u"BehindUs", u"BehindUs - Car behind the team car on track"},
    {u"AheadUs", u"AheadUs - Car ahead of the team car on track"},
    {u"LTR", u"LTR - Lap Time Remaining, time remaining in current lap compared to selected base lap"},
};

// None of the four prefixes is the start of another (BLD_ differs from BL_ at its third
// character), so their order does not affect the result.
const THelp kFamilies[] = {
    {u"BL_", u" - Best Lap Sector time/speed for "},
    {u"BLD_", u" - Best Lap Sector time/speed delta to leader for "},
    {u"BS_", u" - Best Sector time/speed for "},
    {u"BSD_", u" - Best Sector time/speed delta to leader for "},
};

// Key + suffix.
const THelp kAfterFamilies[] = {
    {u"LLR", u" - Last Lap Rank"},
    {u"TSP", u" - Top Speed of the car in session"},
    {u"BRollLap", u" - Best rolling lap average"},
    {u"TopSpeed", u" - Top Speed of any speed trap in session"},
    {u"LastTrap", u" - Speed at the last speed trap"},
};

// Same form as kAfterFamilies but reached only after the FTime rule, so a key with FTime past its
// first character would never get its text from here.
const THelp kAfterFTime[] = {
    {u"Imp", u" - Positions improved since the start"},
    {u"Passes", u" - Passes made"},
    {u"LST", u" - Last section time"},
    {u"TCL", u" - Time to catch the leader"},
    {u"GLSP", u" - Green laps since pit"},
    {u"LSP_MAX", u" - Most laps since pit"},
    {u"LSP_LAST", u" - Laps between the last two pit stops"},
    {u"%LED", u" - Share of laps led"},
    {u"%COMP", u" - Share of laps completed"},
    {u"ARank", u" - Average rank"},
    {u"\u00B1 LastStop", u" - Change in position since last stop"},
    {u"\u00B1 Restart", u" - Total Change in position on Restarts"},
};

// Copies the characters up to the terminating null into a new QString.
QString Text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

} // namespace

QString ColumnHelpText(const QString& key)
{
    // Exact keys go first because NTFTime also contains FTime; left to the rule further down, it
    // would be described as the "NT fastest lap time".
    for (const THelp& h : kBeforeFamilies) {
        if (key == QStringView(h.Key))
            return Text(h.Text);
    }
    // The 4 is the length of the marker. TOP_5 gives "TOP_5 - Average of top 5 lap", and TOP_10%
    // keeps its percent sign in the sentence.
    if (key.startsWith(QLatin1String("TOP_")))
        return key + QStringLiteral(" - Average of top ") + key.mid(4) + QStringLiteral(" lap");
    // The section name is whatever follows the prefix and is not checked against the track: BL_T1
    // ends in "for T1".
    for (const THelp& h : kFamilies) {
        const QString prefix = Text(h.Key);
        if (key.startsWith(prefix))
            return key + Text(h.Text) + key.mid(prefix.size());
    }
    for (const THelp& h : kAfterFamilies) {
        if (key == QStringView(h.Key))
            return key + Text(h.Text);
    }
    // An index of at least 1 demands something before the marker, normally the ordinal: 3rdFTime
    // leaves 3rd and gives "3rdFTime - 3rd fastest lap time". A key that begins with its only
    // FTime goes on to the last table.
    if (key.indexOf(QLatin1String("FTime")) >= 1) {
        QString rest = key;
        rest.remove(QStringLiteral("FTime"));
        return key + QStringLiteral(" - ") + rest + QStringLiteral(" fastest lap time");
    }
    for (const THelp& h : kAfterFTime) {
        if (key == QStringView(h.Key))
            return key + Text(h.Text);
    }
    return key;
}
