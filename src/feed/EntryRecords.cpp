// The entry record "$E" (one car: driver, class, team, equipment), the
// run-information record "$R" (event, run, session code) and the track record
// "$T" (the sections between timing lines).

#include "feed/FeedModel.h"
#include "feed/FeedRecords.h"
#include "feed/SeriesCodes.h"
#include "feed/TimeGear.h"
#include "model/SessionDatabase.h"
#include "model/Stints.h"
#include "model/TrackConfig.h"
#include "model/TrackInfo.h"
#include "util/DateTime.h"

#include <cmath>

namespace {

// More entry details or sections than this is no usable count.
constexpr int32_t kMaxEntryDetails = 256;
// This limit is inclusive, so a track of exactly 1000 sections is still built, whereas an entry
// with kMaxEntryDetails details is already refused.
constexpr int32_t kMaxTrackSections = 1000;
constexpr double kInchesPerMile = 63360.0;

// Lookups compare the letter with its case, so 'C' finds Caldera and 'c' finds nothing.
struct TMaker {
    char Letter;
    const char* Name;
};

// This table serves both the chassis and the aero letter of the equipment code, so an entry added
// here changes both fields.
constexpr TMaker kChassisMakers[] = {{'C', "Caldera"}, {'D', "Dorsey"}, {'H', "Halvard"}, {'L', "Linwood"}};
constexpr TMaker kEngineMakers[] = {{'C', "Caldera"}, {'H', "Halvard"}, {'L', "Linwood"}};
constexpr TMaker kTyreMakers[] = {{'B', "Brightway"}, {'C', "Castell"}, {'F', "Fairgrip"}};

// The table size is deduced from the argument, so makers can be added to a table without touching
// the lookup. An unknown letter gives nullptr, which callers must test for.
template <size_t N>
const char* MakerName(const TMaker (&table)[N], QChar letter)
{
    for (const TMaker& m : table) {
        if (letter == QLatin1Char(m.Letter))
            return m.Name;
    }
    return nullptr;
}

// The maker of a letter, or the letter itself.
template <size_t N>
QString MakerOrLetter(const TMaker (&table)[N], QChar letter)
{
    const char* name = MakerName(table, letter);
    return name ? QString::fromLatin1(name) : QString(letter);
}

// Only the even positions of the code carry letters. With seven or more characters they are
// chassis, aero, engine and tyre: "C-H-L-B" gives Caldera, Halvard, Linwood and Brightway. With
// five or six they are chassis, engine and tyre: "D-H-F" gives Dorsey, Halvard and Fairgrip.
// Shorter codes change nothing.
void ApplyEquipmentCode(TCompetitorInfo& c, const QString& code)
{
    if (code.size() >= 7) {
        c.TireSupplier = MakerOrLetter(kTyreMakers, code[6]);
        // An engine that is already known wins over the code. An unknown engine letter leaves the
        // field empty here, while the other three fields fall back to the bare letter.
        if (c.Engine.isEmpty()) {
            if (const char* engine = MakerName(kEngineMakers, code[4]))
                c.Engine = QString::fromLatin1(engine);
        }
        c.Aero = MakerOrLetter(kChassisMakers, code[2]);
        c.Chassis = MakerOrLetter(kChassisMakers, code[0]);
    } else if (code.size() >= 5 && c.Engine.isEmpty()) {
        c.TireSupplier = MakerOrLetter(kTyreMakers, code[4]);
        c.Engine = MakerOrLetter(kEngineMakers, code[2]);
        c.Chassis = MakerOrLetter(kChassisMakers, code[0]);
    }
}

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for anything else, which lets the
// caller tell a bad digit from a zero.
int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool IsOvalVenue(const QString& venue)
{
    return venue == QLatin1String("O") || venue == QLatin1String("I");
}

// The indexes of the control lines and the in- and out-lap sections of the track
// as it stands.
void RefreshTrackIndexes()
{
    TTrackData& t = LiveTrackData;
    // A timing line that is not found has a negative index; the clamp turns that into the first
    // line, so these line indexes can be used without a test. The two section indexes below are
    // not clamped and stay negative when the section is missing.
    t.ControlLineIndex = std::max(0, GetTimeLineIndex(t.ControlLine, false));
    t.PitControlLineIndex = std::max(0, GetTimeLineIndex(t.PitControlLine, false));
    t.OutLapSectionIndex = GetSectionIndex(t.OutLap);
    t.InLapSectionIndex = GetSectionIndex(t.InLap);
    t.SectionsChanged = t.ControlLine != t.PitControlLine;
    // The start line falls back to the control line before its index is looked up, so the order of
    // these two steps matters.
    if (t.StartLine.isEmpty())
        t.StartLine = t.ControlLine;
    t.StartLineIndex = std::max(0, GetTimeLineIndex(t.StartLine, false));
    t.IsOval = IsOvalVenue(t.Venue);
}

bool NameIs(const QString& name, const char* other)
{
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

} // namespace

// Updates the live competitor step by step, then the database row, and reports the driver change
// last. A record that ends early or has an unusable count stops the work midway, but what was
// applied up to then stays. Every path returns status 1.
THandlerResult TTimeGear::ProcessEntry(QByteArrayView record)
{
    // Slot 0 stays unused so that the indexes match the field positions, counted from 1. Fields 1
    // to 4 are kept as received, and from field 5 on they are trimmed.
    QByteArrayView f[10];
    TFeedFields cut(record);
    for (int i = 1; i <= 9; ++i)
        f[i] = i >= 5 ? FeedTrim(cut.next()) : cut.next();
    const int32_t transponder = FeedHex32(f[6]).value_or(-1);
    const int32_t index = FindOrAddCompetitor(FeedToQString(f[5]), -1, true, transponder, -1, false);
    if (index < 0)
        return THandlerResult::Status(1);
    TCompetitorInfo& c = LiveCompetitors[index];

    const QString name = FeedToQString(f[7]);
    // The split is at the first blank only: "One Two Three" gives the first name "One" and the
    // last name "Two Three". A name without a blank is all first name.
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    c.FirstName = blank < 0 ? name : name.left(blank);
    c.LastName = blank < 0 ? QString() : name.mid(blank + 1).trimmed();
    bool changed = false;
    // A name with a slash does not replace a driver name already known; it is taken only when
    // there is none yet. The first and last name fields above are overwritten in either case.
    if (c.DriverName.isEmpty() || !(c.FirstName + c.LastName).contains(QLatin1Char('/'))) {
        const QString full = (c.FirstName + QLatin1Char(' ') + c.LastName).trimmed();
        changed = c.DriverName != full;
        c.DriverName = full;
    }
    AddTeamDriver(c.DriverName, c);

    c.TransponderID = transponder;
    // An empty or unreadable start position leaves the live value alone, while the database row
    // below gets 0 for it.
    const auto start = f[8].isEmpty() ? std::nullopt : FeedHex32(f[8]);
    if (start)
        c.StartPosition = *start;

    // The count comes from the feed and sizes an array, so it is checked before use; 0 to 255
    // pass.
    const auto count = FeedHex32(f[9]);
    if (!count || *count < 0 || *count >= kMaxEntryDetails)
        return THandlerResult::Status(1);
    // A count of n stands for n + 1 fields, numbered 0 to n: a count of 3 reads four details, the
    // last being details[3].
    const int32_t n = *count;
    DynArray<QString> details;
    details.setLength(n + 1);
    for (int32_t k = 0; k <= n; ++k)
        details[k] = FeedToQString(FeedTrim(cut.next()));
    c.DriverIds = details;
    if (n > 0)
        c.ClassName = details[0];
    if (n > 5)
        c.TeamName = details[5];
    if (n > 7)
        c.Engine = details[7];
    // The equipment code is details[3], so a record with fewer than four details ends here, before
    // the class number and the database row.
    if (n + 1 < 4)
        return THandlerResult::Status(1);
    // This must follow the engine assignment from the details, because the code fills in the
    // engine only when that field is still empty.
    ApplyEquipmentCode(c, details[3]);
    if (!c.ClassName.isEmpty())
        c.ClassNr = GetClassIndex(c.ClassName, true);

    if (LogToDatabase && tblCompetitors && tblCompetitors->isActive()) {
        lv::Table& t = *tblCompetitors;
        const QString code = FeedToQString(f[4]);
        const QString number = FeedToQString(f[5]);
        // The three values together identify a row, so the same car number with another
        // transponder in the same session gets a row of its own.
        const bool found = t.locate(u"SessionCode;Number;TransponderID", {code, number, transponder});
        if (found ? t.edit() : t.append()) {
            // The chain stops at the first field that cannot be set, and the row is then cancelled
            // as a whole instead of being posted half filled.
            bool ok = t.setText(u"SessionCode", code) && t.setText(u"Number", number)
                && t.setInt(u"TransponderID", transponder)
                && t.setText(u"ShortName", blank < 0 ? QString() : name.mid(blank + 1))
                && t.setInt(u"StartPosition", start.value_or(0)) && t.setText(u"FirstName", c.FirstName)
                && t.setText(u"LastName", c.LastName) && t.setText(u"FullName", c.DriverName);
            if (ok && n > 9)
                ok = t.setText(u"HomeTown", details[9]);
            if (ok && n > 0)
                ok = t.setText(u"Class", details[0]);
            if (ok && n > 3)
                ok = t.setText(u"Chassis", details[3]);
            if (ok && n > 5)
                ok = t.setText(u"TeamName", details[5]);
            if (ok && n > 6)
                ok = t.setText(u"Engine", details[7]);
            if (!ok || !t.post())
                t.cancel();
        }
    }
    // This runs after class, team and equipment are in place, so the driver change is applied to a
    // competitor that already carries this record's data.
    if (changed)
        ApplyDriverChange(LiveCompetitors[index]);
    return THandlerResult::Status(1);
}

namespace {

// The fields of a run-information record; a record of ten fields carries one
// more before its run type.
struct TRunInfoFields {
    // The views do not own their bytes, so an object of this type must not outlive the buffer of
    // the record it was built from. RunName is a string of its own.
    QByteArrayView f[11];
    QByteArrayView RunType;
    QByteArrayView StartText;
    QString RunName;

    explicit TRunInfoFields(QByteArrayView record)
    {
        TFeedFields cut(record);
        for (int i = 1; i <= 9; ++i)
            f[i] = cut.next();
        if (f[6].isEmpty())
            f[6] = QByteArrayView("X");
        f[7] = FeedTrim(f[7]);
        RunType = f[8];
        StartText = f[9];
        // With nine fields the run type is field 8 and the start time field 9. With ten, field 8
        // is the extra one and both move up by one place.
        if (!cut.atEnd()) {
            f[10] = cut.next();
            RunType = f[9];
            StartText = f[10];
        }
        RunName = FeedToQString(f[7]);
        // Only a run type longer than one character overrides the name sent in field 7: "Q1" gives
        // "Qualifying", while a plain "Q" keeps the feed's own run name.
        if (RunType.size() > 1) {
            switch (RunType[0]) {
            case 'I': RunName = QStringLiteral("Corva Qualifying"); break;
            case 'P': RunName = QStringLiteral("Practice"); break;
            case 'Q': RunName = QStringLiteral("Qualifying"); break;
            case 'R': RunName = QStringLiteral("Race"); break;
            default: RunName = QStringLiteral("Test"); break;
            }
        }
    }

    // The session code the record gives, as the session stands before it:
    // another run under the code the session has is "new", a record without
    // a code names the series' run. Empty when the record gives none or its run
    // number cannot be read.
    QString SessionCode(const TSessionInfo& s) const
    {
        QString code = FeedToQString(f[4]);
        const auto runId = FeedHex32(f[3]);
        if (!runId)
            return {};
        // If the session holds run 5 and the record says run 6 under the same code, the result is
        // "new". If the run is the same or none is held yet, an empty code becomes series and run
        // name, such as "X_Race" for series "X", unless the series is still the placeholder
        // "Series".
        if (s.RunSequenceNumber != 0 && s.RunSequenceNumber != *runId) {
            if (code == s.SessionCode)
                code = QStringLiteral("new");
        } else if (code.isEmpty() && s.Series != QLatin1String("Series")) {
            code = s.Series + QLatin1Char('_') + RunName;
        }
        return code;
    }
};

} // namespace

// Works out the code without changing the session. The answer depends on the run number and code
// held at that moment, so it must be asked for before ProcessRunInfo takes the same record.
// `runType` may be null and is left untouched while the session override is on.
QString TTimeGear::RunInfoSessionCode(QByteArrayView record, QString* runType) const
{
    const TRunInfoFields run(record);
    if (runType && !Filter(fsOverrideSession))
        *runType = FeedToQString(run.RunType);
    return run.SessionCode(LiveSessionInfo);
}

THandlerResult TTimeGear::ProcessRunInfo(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    const TRunInfoFields run(record);
    const auto& f = run.f;
    const QByteArrayView runType = run.RunType;
    const QByteArrayView startText = run.StartText;
    const QString& runName = run.RunName;

    // Read before the series rules below change the session.
    QString code = run.SessionCode(s);
    const QString given = FeedToQString(f[4]);
    // Two code shapes carry a series letter after the dot. "A.B" has the letter 'B' and means run
    // 1. "A2.B" has the same letter and run 2, and as the digit is hexadecimal, "AB.C" is run 11;
    // a character that is no digit counts as run 1.
    if (given.size() == 3 && given[1] == QLatin1Char('.')) {
        s.RunNumber = 1;
        s.Series = SeriesNameForLetter(given[2]);
    } else if (given.size() == 4 && given[2] == QLatin1Char('.')) {
        s.Series = SeriesNameForLetter(given[3]);
        const int digit = HexDigitValue(given[1]);
        s.RunNumber = digit < 0 ? 1 : digit;
    }

    const auto runId = FeedHex32(f[3]);
    if (!runId)
        return THandlerResult::Fail();
    const int32_t old = s.RunSequenceNumber;
    s.RunSequenceNumber = *runId;
    // A new run without a code puts the series back to the placeholder, so that SessionCode does
    // not build a name from the previous run's series.
    if (old != 0 && old != s.RunSequenceNumber && given.isEmpty())
        s.Series = QStringLiteral("Series");
    if (!code.isEmpty() && code != s.SessionCode)
        s.SessionCode = code;
    FeedAssign(s.EventName, f[5]);
    FeedAssign(s.EventShortName, f[6]);
    // With the override on, the live run name, run type and session name keep their values, but
    // the database row below still gets what the record says.
    if (!Filter(fsOverrideSession)) {
        s.RunName = runName;
        FeedAssign(s.RunType, runType);
        // The session name starts with a blank, and the run number is added only when positive: "
        // Race 2" for run 2, " Race" for run 0.
        s.SessionName = QLatin1Char(' ') + runName;
        if (s.RunNumber > 0)
            s.SessionName += QLatin1Char(' ') + QString::number(s.RunNumber);
    }
    if (s.StartTime < 0)
        s.StartTime = 0;

    if (LogToDatabase && tblSessionInfo && tblSessionInfo->isActive()) {
        lv::Table& t = *tblSessionInfo;
        const bool found = t.locate(u"SessionCode", {code});
        if (found ? t.edit() : t.append()) {
            t.setText(u"SessionCode", code);
            t.setText(u"EventName", FeedToQString(f[5]));
            t.setText(u"EventShortName", FeedToQString(f[6]));
            t.setText(u"RunName", runName);
            t.setText(u"RunType", FeedToQString(runType));
            if (const auto start = FeedHex32(startText))
                t.setDouble(u"StartDateTime", UnixTimeToDateTime(*start));
            if (!t.post())
                t.cancel();
        }
    }
    return THandlerResult::Status(0);
}

QString TTimeGear::TrackInfoSessionCode(QByteArrayView record) const
{
    // A custom definition stands for every track record the feed sends.
    QByteArray custom;
    // `custom` is declared outside this block because `record` becomes a view of it and is read
    // until the end of the method.
    if (!CustomTrackRecord.isEmpty()) {
        custom = FeedFromQString(CustomTrackRecord);
        record = custom;
    }
    // The definition the track has already: the record changes nothing.
    if (FeedEquals(LiveTrackData.TrackRecordText, record))
        return {};
    TFeedFields cut(record);
    cut.skip(3);
    return FeedToQString(cut.next());
}

THandlerResult TTimeGear::ProcessTrackInfo(QByteArrayView record)
{
    TSessionInfo& s = LiveSessionInfo;
    TTrackData& t = LiveTrackData;
    // Keeps the record as the feed sent it, before a custom definition takes its place.
    if (LastTrackRecord != record)
        LastTrackRecord = record.toByteArray();
    QByteArray custom;
    if (!CustomTrackRecord.isEmpty()) {
        custom = FeedFromQString(CustomTrackRecord);
        record = custom;
    }
    // A repeated definition does not rebuild the sections, but the indexes are looked up again
    // because the line and section names they rest on may have changed since.
    if (FeedEquals(t.TrackRecordText, record)) {
        RefreshTrackIndexes();
        return THandlerResult::Status(0);
    }
    // The code must be read before TrackRecordText is set below: TrackInfoSessionCode gives an
    // empty code for a record equal to that text.
    const QString code = TrackInfoSessionCode(record);
    if (!code.isEmpty() && code != s.SessionCode)
        s.SessionCode = code;

    t.TrackRecordText = FeedToQString(record);
    bool touched = false;
    t.Sections.setLength(0);
    t.TimeLines.setLength(0);
    t.ExtraSections.setLength(0);
    ForgetLineLastCarNumbers();

    TFeedFields cut(record);
    cut.skip(3);
    cut.next();
    const QByteArrayView trackName = cut.next();
    const QByteArrayView venue = cut.next();
    const QByteArrayView lengthText = cut.next();
    FeedAssign(s.TrackName, trackName);

    try {
        const auto length = FeedDecimal(lengthText);
        if (!length)
            return THandlerResult::Status(0);
        s.TrackLength = *length;
        const auto count = FeedHex32(cut.next());
        if (!count || *count < 0 || *count > kMaxTrackSections)
            return THandlerResult::Status(0);
        int32_t n = *count;
        // No sections: one lap-long section from the control line to itself.
        QByteArray single;
        if (n == 0) {
            single = "S01";
            single += FeedFieldSeparator;
            single += QByteArray::number(qint64(std::llround(t.TrackLength * kInchesPerMile)));
            single += FeedFieldSeparator;
            single += FeedFromQString(t.ControlLine);
            single += FeedFieldSeparator;
            single += FeedFromQString(t.ControlLine);
            // From here `cut` reads from `single`, which therefore has to live as long as the
            // loop. Its four parts have the order of a section in the feed, so the loop needs no
            // special case.
            cut = TFeedFields(single);
            n = 1;
        }
        t.Sections.setLength(n);
        // This array runs parallel to Sections; the loop fills both under the same index.
        SectionTimesScratch.setLength(n);
        FeedAssign(t.TrackName, trackName);
        FeedAssign(t.Venue, venue);
        t.IsOval = IsOvalVenue(t.Venue);
        t.TrackLength = *length;
        t.SectionCount = n;

        for (int32_t k = 0; k < n; ++k) {
            TSectionData sec;
            sec.Name = FeedToQString(cut.next());
            const auto inches = FeedDecimal(cut.next());
            // Section lengths arrive in inches and are kept in miles: 31680 becomes 0.5. An
            // unreadable length counts as 0 and does not reject the track.
            sec.Length = inches ? *inches / kInchesPerMile : 0.0;
            sec.StartLine = FeedToQString(cut.next());
            sec.EndLine = FeedToQString(cut.next());
            sec.Usable = true;
            const QString& name = sec.Name;
            bool pitLane = false;
            // The pit lane is recognised by its configured name before any rule on first letters
            // applies. Its end points become the pit entry and exit lines, and its type stays a
            // plain "P".
            if (name == PitLaneLine) {
                PitInLine = sec.StartLine;
                PitOutLine = sec.EndLine;
                sec.SectionType = QStringLiteral("P");
                pitLane = true;
            } else if (name.startsWith(QLatin1Char('S'), Qt::CaseInsensitive) && !NameIs(name, "SPD")
                       && !NameIs(name, "SPS") && !NameIs(name, "STOPTIME")) {
                if (name.size() == 2 && GetSectionIndex(name + QLatin1Char('A')) >= 0) {
                    sec.SectionType = QStringLiteral("L");
                    ++t.LSections;
                } else {
                    sec.SectionType = QStringLiteral("S");
                    ++t.SSections;
                }
            } else if ((name.size() == 2 && (name.startsWith(QLatin1Char('T')) || name.startsWith(QLatin1Char('P'))))
                       || name == QLatin1String("TSF") || name == QLatin1String("SFT")
                       || (name.size() == 3 && name.startsWith(QLatin1Char('P')))) {
                ++t.SPSections;
                sec.SectionType = QStringLiteral("T");
                t.ExtraSections.append(sec);
            } else if (name.startsWith(QLatin1Char('I'))) {
                sec.SectionType = QStringLiteral("I");
            } else {
                sec.SectionType = QStringLiteral("L");
                ++t.LSections;
            }
            // A capital P in the section's name or in either of its lines adds "P" to the type, so
            // "T1" starting at line "SFP" becomes "TP".
            if (!pitLane && (name.contains(QLatin1Char('P')) || sec.StartLine.contains(QLatin1Char('P'))
                             || sec.EndLine.contains(QLatin1Char('P'))))
                sec.SectionType += QLatin1Char('P');
            // -1 marks a distance that this record does not settle; sections that touch neither
            // control line keep it through the loop.
            sec.StartDistance = -1;
            sec.LapDistance = -1;
            const auto isControl = [&](const QString& line) {
                // Empty names are ruled out, otherwise a section without lines would match a
                // control line that is not set.
                return !line.isEmpty() && (line == t.ControlLine || line == t.PitControlLine);
            };
            // The start is tested first, so a section that both starts and ends at a control line
            // runs from 0 to its own length.
            if (isControl(sec.StartLine)) {
                sec.StartDistance = 0;
                sec.LapDistance = sec.Length * MetresPerMile;
                touched = true;
            } else if (isControl(sec.EndLine)) {
                // A section ending at a control line is placed from the end of the lap: 0.5 miles
                // long on a 2.5 mile track, it starts at 2.0 miles, converted to metres.
                sec.StartDistance = (t.TrackLength - sec.Length) * MetresPerMile;
                sec.LapDistance = t.TrackLength * MetresPerMile;
                touched = true;
            }
            t.Sections[k] = sec;
            SectionTimesScratch[k].SectionName = sec.Name;
        }

        t.LSections = 0;
        t.SPSections = 0;
        t.SSections = 0;
        UpdateSectionTimes(true);
        LoadCustomSections();

        TTrackData& u = LiveTrackData;
        // With such a track map, control lines that are not found are left as they are. The start
        // line and the section names below still get their defaults.
        const bool pq = TrackMapFileName.contains(QLatin1String("_PQ"));
        if (GetTimeLineIndex(u.ControlLine, false) < 0 && !pq) {
            u.ControlLine = QStringLiteral("SF");
            touched = false;
        }
        if (GetTimeLineIndex(u.PitControlLine, false) < 0 && !pq) {
            u.PitControlLine = QStringLiteral("SFP");
            touched = false;
        }
        // This follows the control line check, so a start line that is not found takes the control
        // line after any fallback to "SF".
        if (GetTimeLineIndex(u.StartLine, false) < 0) {
            u.StartLine = u.ControlLine;
            touched = false;
        }
        if (GetSectionIndex(PitLaneLine) < 0) {
            PitLaneLine = QStringLiteral("L2");
            touched = false;
        }
        if (GetSectionIndex(u.OutLap) < 0) {
            u.OutLap = QStringLiteral("L3");
            touched = false;
        }
        if (GetSectionIndex(u.InLap) < 0) {
            u.InLap = QStringLiteral("L4");
            touched = false;
        }
        // The sections are worked out a second time when a name was replaced by its default above,
        // or when no section met a control line in the loop.
        if (!touched) {
            UpdateSectionTimes(true);
            LoadCustomSections();
        }
    } catch (const std::exception& e) {
        // A failed rebuild is logged and goes no further: the handler still returns status 0, as
        // it does for an unreadable length or count.
        ErrorLog.writeLine(QStringLiteral("ProcessTrackInfo: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorLog.writeLine(QStringLiteral("ProcessTrackInfo: the track could not be rebuilt"));
    }
    return THandlerResult::Status(0);
}
