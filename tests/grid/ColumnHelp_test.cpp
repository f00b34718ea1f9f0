// The column editor's help texts, by table.

#include "grid/ColumnHelp.h"
#include "grid/ColumnKeys.h"

#include <gtest/gtest.h>

namespace {

// Checks the texts in two ways: exact texts for a table of chosen keys, then a looser check over
// every key the column editor offers, so a key added there without a help text fails here.
TEST(ColumnHelp, TextsInTheirTestOrder)
{
    // The comparison is character for character, blanks included: "TOP_" without a number keeps
    // the blanks on both sides of the empty place. "Line", "Sponsor" and "top_5" come back as the
    // bare key, the last one because case counts.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"P", u"P - Position"},
        {u"Nr", u"Nr - Car Number"},
        {u"Gap", u"Gap - Delta to preceding car"},
        {u"CK", u"CK - Check box to select competitor for other reports."},
        {u"\u00B1 FLT", u" FLT - Delta to Fast Lap Time"},
        {u"\u00B1 PT", u" PT - Delta to Previous Fast Lap Time"},
        {u"CLSDiff", u"CLSGap - Gap to class leader"},
        {u"CLSGap", u"CLSGap - Gap to previous car in class"},
        {u"TrackGap2Us", u"TackGap2Us - Gap to team car on track"},
        {u"Outing Laps", u"Outing Laps - Visual display of laps since last pit"},
        {u"TOP_5", u"TOP_5 - Average of top 5 lap"},
        {u"TOP_", u"TOP_ - Average of top  lap"},
        {u"BL_S3", u"BL_S3 - Best Lap Sector time/speed for S3"},
        {u"BLD_S3", u"BLD_S3 - Best Lap Sector time/speed delta to leader for S3"},
        {u"BS_", u"BS_ - Best Sector time/speed for "},
        {u"BSD_T1", u"BSD_T1 - Best Sector time/speed delta to leader for T1"},
        {u"LLR", u"LLR - Last Lap Rank"},
        {u"TopSpeed", u"TopSpeed - Top Speed of any speed trap in session"},
        {u"2ndFTime", u"2ndFTime - 2nd fastest lap time"},
        {u"3rdFTime", u"3rdFTime - 3rd fastest lap time"},
        {u"FTime", u"FTime"}, // at the first character: not the rule
        {u"NTFTime", u"NTFTime - Non-tow fast lap time"},
        {u"\u00B1 LastStop", u"\u00B1 LastStop - Change in position since last stop"},
        {u"\u00B1 Restart", u"\u00B1 Restart - Total Change in position on Restarts"},
        {u"Line", u"Line"},
        {u"Sponsor", u"Sponsor"},
        {u"top_5", u"top_5"},
    };
    for (const auto& [key, text] : cases) {
        // Adds the key to a failure message, which would otherwise show only the two texts.
        SCOPED_TRACE(QString::fromUtf16(key).toStdString());
        EXPECT_EQ(ColumnHelpText(QString::fromUtf16(key)), QString::fromUtf16(text));
    }
    // Every offered key but the five without a text reads "key - ...".
    for (const char* key : ColumnEditorKeys()) {
        const QString k = QString::fromLatin1(key);
        // The prefix test passes over any key that begins with Hybrid, so a new one of that kind
        // is not checked.
        if (k == QLatin1String("Line") || k.startsWith(QLatin1String("Hybrid")) || k == QLatin1String("Sponsor")
            || k == QLatin1String("Make"))
            continue;
        // Looks only for the separator, because a text need not begin with its own key: CLSDiff
        // reads "CLSGap - ...".
        EXPECT_TRUE(ColumnHelpText(k).contains(QLatin1String(" - "))) << key;
    }
}

} // namespace
