/*
 * Keeps the live lists of cars, classes, sections and time lines, and finds, adds or resets
 * entries in them. Callers get indexes into shared lists such as LiveCompetitors, ClassLeaders and
 * LiveTrackData, with -1 for not found, so an index holds only until the list is cleared. A newly
 * added car or class is filled from side files in the program folder, where missing entries fall
 * back to defaults. Records are copied through a plan built once per type from its field table,
 * with ordinary assignment when the table does not match the layout. The rest resets session data,
 * picks the last running car and saves colours.
 */
#include "model/Registry.h"

#include "model/CarPicture.h"
#include "model/FieldTables.h"
#include "model/TextCompare.h"
#include "util/TextUtils.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The test covers U+0020 and everything below it, so tabs, line ends and NUL are blank, while a
// no-break space (U+00A0) is not.
bool isBlank(QChar c) { return c.unicode() <= 0x20; }

// Strips blanks and control characters at both ends.
QString trimBlanks(const QString& s)
{
    return TrimBlanks(s).toString();
}

// The two parts are joined as they are, with no separator put between them.
QString sideFile(const QString& name)
{
    return ProgramFolder + name;
}

// Whether the text holds anything but blanks and control characters.
bool hasNonBlank(const QString& s)
{
    for (QChar ch : s)
        if (!isBlank(ch))
            return true;
    return false;
}

char16_t asciiLower(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

// Case-blind equality as QString::compare(..., Qt::CaseInsensitive) == 0,
// without the library call for the ASCII names a track uses; any other
// character leaves the decision to the library's case folding.
bool sameTextIgnoringCase(const QString& a, const QString& b)
{
    // Texts of different length skip the loop with equal already false and are rejected at once.
    // In the loop a difference found before the first non-ASCII character also settles the answer,
    // so "Ab" against "Ac" needs no library call.
    const qsizetype n = a.size();
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    bool ascii = true;
    bool equal = n == b.size();
    for (qsizetype i = 0; i < n && equal && ascii; ++i) {
        const char16_t u = x[i].unicode();
        const char16_t v = y[i].unicode();
        if (u >= 0x80 || v >= 0x80)
            ascii = false;
        else
            equal = asciiLower(u) == asciiLower(v);
    }
    if (ascii && !equal)
        return false;
    if (ascii && equal)
        return true;
    // Reached only when a non-ASCII character stopped the loop; the library then compares both
    // texts from the start.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Equality of a car's number with the one looked for, as lv::sameText: the
// numbers of a field are mostly one or two characters, compared as one word.
inline bool sameNumber(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    if (b.size() != n)
        return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    // Two UTF-16 characters fill exactly the four bytes of a uint32_t. They are read with memcpy
    // because the text buffer may not be accessed through a uint32_t pointer.
    if (n == 2) {
        uint32_t u, v;
        std::memcpy(&u, x, sizeof(u));
        std::memcpy(&v, y, sizeof(v));
        return u == v;
    }
    if (n == 1)
        return x[0] == y[0];
    return lv::sameText(a, b);
}

// A negative filter is switched off, and a car whose own value is not set passes whatever the
// filter asks. With classFilter 2, cars of class 2 and of class -1 pass, and a car of class 3
// fails.
bool passesFilters(const TCompetitorInfo& c, int32_t classFilter, int32_t transponderFilter,
                   int32_t qualIdFilter, bool transponderSetFromZero)
{
    if (classFilter >= 0 && c.ClassNr != -1 && c.ClassNr != classFilter)
        return false;
    // The two searches differ on IDs below -1. With filter 500 and a car at -2, the flag makes the
    // ID count as unset and the car passes; without the flag the ID is a mismatch and the car
    // fails.
    const bool hasTransponder = transponderSetFromZero ? c.TransponderID >= 0 : c.TransponderID != -1;
    if (transponderFilter >= 0 && hasTransponder && c.TransponderID != transponderFilter)
        return false;
    // Unlike the class and transponder tests, a QualID of 0 also counts as not set.
    if (qualIdFilter >= 0 && c.QualID > 0 && c.QualID != qualIdFilter)
        return false;
    return true;
}

QString carNumbersFolder()
{
    // Without a configured folder the application's own directory is used, which Qt can tell only
    // while an application object exists. If neither gives a folder, the result is the relative
    // path "CarNumbers/".
    QString folder = ExecutableFolder;
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + QStringLiteral("CarNumbers/");
}

// A car number comes from the feed: one that could leave the picture folder
// (a path separator, "..") or that holds control characters names no picture.
bool usableInFileName(const QString& carNumber)
{
    // Two dots are refused wherever they stand, so "1..2" names no picture either; a single dot
    // inside, as in "1.2", is accepted.
    if (carNumber.isEmpty() || carNumber == QLatin1String(".") || carNumber.contains(QLatin1String("..")))
        return false;
    for (QChar ch : carNumber)
        if (ch.unicode() < 0x20 || ch == u'/' || ch == u'\\' || ch == u':')
            return false;
    return true;
}

// The pointer is cleared after the delete, so a repeated call deletes nothing and loadPicture
// knows it has to make a new object.
void freePicture(TCompetitorInfo& c)
{
    delete c.CarBitmap;
    c.CarBitmap = nullptr;
}

// Loads the file into the car's picture (made when absent). A failure frees
// the picture and is noted in the log; the model shows no message.
void loadPicture(TCompetitorInfo& c, const QString& fileName, TCarPicture::Kind kind)
{
    // An existing picture object is reused, so pointers to it stay valid when another file is
    // loaded successfully; after a failure they do not, as the object is deleted.
    if (!c.CarBitmap)
        c.CarBitmap = new TCarPicture;
    if (!c.CarBitmap->loadFromFile(fileName, kind)) {
        freePicture(c);
        ErrorLog.writeLine(QStringLiteral("Could not load ") + fileName);
    }
}

// The first car-number picture that exists, in the order given.
void loadNumberPicture(TCompetitorInfo& c, std::initializer_list<TCarPicture::Kind> order)
{
    if (!usableInFileName(c.CarNumber))
        return;
    const QString base = carNumbersFolder() + c.CarNumber;
    for (TCarPicture::Kind kind : order) {
        const char* ext = kind == TCarPicture::Kind::Bmp ? ".bmp"
            : kind == TCarPicture::Kind::Png             ? ".png"
                                                         : ".jpg";
        const QString fileName = base + QLatin1String(ext);
        if (QFileInfo::exists(fileName)) {
            loadPicture(c, fileName, kind);
            return;
        }
    }
}

void readCarColors(TCompetitorInfo& c)
{
    const TSessionInfo& s = LiveSessionInfo;
    QString fileName = sideFile(QStringLiteral("CarColors.ini"));
    // With a session code longer than two characters, a file for the run type replaces the common
    // one as a whole; the two are not merged. For RunType "R" that is CarColorsR.ini, used only if
    // it exists.
    if (s.SessionCode.size() > 2) {
        const QString runFile = sideFile(QStringLiteral("CarColors") + s.RunType + QStringLiteral(".ini"));
        if (QFileInfo::exists(runFile))
            fileName = runFile;
    }
    const lv::IniFile ini(fileName);
    const QString& section = c.CarNumber;
    using Kind = TCarPicture::Kind;
    // A section named by the car number marks a car with saved settings; its missing keys get
    // defaults one by one. For the four graph values -1 means not set, which matches SaveCarColors
    // writing only values from 0 up.
    if (ini.sectionExists(section)) {
        c.Selected = ini.readBool(section, QStringLiteral("Selected"), false);
        c.CarColor = ini.readInteger(section, QStringLiteral("CarColor"), DefaultCarColor);
        c.PenColor = ini.readInteger(section, QStringLiteral("PenColor"), 0);
        c.GraphColor = ini.readInteger(section, QStringLiteral("GraphColor"), -1);
        c.GraphShape = ini.readInteger(section, QStringLiteral("GraphShape"), -1);
        c.GraphSize = ini.readInteger(section, QStringLiteral("GraphSize"), -1);
        c.GraphWidth = ini.readInteger(section, QStringLiteral("GraphWidth"), -1);
        const QString bitmap = ini.readString(section, QStringLiteral("bitmap"));
        // A bitmap named in the file rules out the car-number pictures, even when the named file
        // does not exist; the car's picture then stays as it was.
        if (!bitmap.isEmpty()) {
            if (QFileInfo::exists(bitmap))
                loadPicture(c, bitmap, Kind::Bmp);
        } else {
            loadNumberPicture(c, {Kind::Bmp, Kind::Png, Kind::Jpeg});
        }
    } else {
        c.CarColor = DefaultCarColor;
        c.Selected = false;
        c.GraphColor = c.GraphShape = c.GraphSize = c.GraphWidth = -1;
        // A car without a section still takes its pen colour from the file's "default" section.
        // The picture search below also differs: here a .png comes before a .bmp, while a car with
        // a section tries the .bmp first.
        c.PenColor = ini.readInteger(QStringLiteral("default"), QStringLiteral("PenColor"), 0x00FFFFFF);
        loadNumberPicture(c, {Kind::Png, Kind::Jpeg, Kind::Bmp});
    }
}

// Values fall back in three steps: the car's own section, the common section, then the built-in
// number. If [Car_12] holds only Yellow=6.5, car 12 gets 6.5 for yellow and the common Green, or
// 3.25 if that is missing too.
void readFuelEconomy(TCompetitorInfo& c)
{
    const lv::IniFile ini(sideFile(QStringLiteral("FuelEconomy.ini")));
    const QString common = QStringLiteral("FuelEconomy");
    // PaceLaps belongs to the session, not the car. The first car read while it is 0 sets it, and
    // once it is non-zero later cars leave it alone.
    if (LiveSessionInfo.PaceLaps == 0)
        LiveSessionInfo.PaceLaps = ini.readInteger(common, QStringLiteral("PaceLaps"), 2);
    const QString car = QStringLiteral("Car_") + c.CarNumber;
    const double green = ini.readFloat(common, QStringLiteral("Green"), 3.25);
    const double yellow = ini.readFloat(common, QStringLiteral("Yellow"), 7.0);
    const double capacity = ini.readFloat(common, QStringLiteral("Capacity"), DefaultFuelCapacity);
    c.FuelEconomyGreen = ini.readFloat(car, QStringLiteral("Green"), green);
    c.FuelEconomyYellow = ini.readFloat(car, QStringLiteral("Yellow"), yellow);
    c.FuelCapacity = ini.readFloat(car, QStringLiteral("Capacity"), capacity);
}

void readPracticeTime(TCompetitorInfo& c)
{
    const lv::IniFile ini(sideFile(QStringLiteral("PracticeTimes.ini")));
    c.PracticeTime = ini.readInteger(c.CarNumber, QStringLiteral("PracticeTime"), 0);
}

void readCurrentPoints(TCompetitorInfo& c)
{
    const lv::IniFile ini(sideFile(QStringLiteral("CurrentPoints.Txt")));
    const QString pointsSection = QStringLiteral("CurrentPoints");
    QStringList sections;
    // The class section is used only when there is more than one class and the file has a section
    // of that name. A car just added by FindOrAddCompetitor still has ClassNr -1, so its first
    // read goes to the common section.
    if (c.ClassNr > -1 && ClassLeaders.length() > 1 && c.ClassNr < ClassLeaders.length()
        && ini.sectionExists(ClassLeaders[c.ClassNr].ClassName)) {
        sections << ClassLeaders[c.ClassNr].ClassName;
        if (ini.sectionExists(pointsSection))
            sections << pointsSection;
    } else {
        sections << pointsSection;
    }
    QStringList keys;
    if (!c.DriverName.isEmpty())
        keys << c.DriverName;
    // Trimming removes the joining space when one of the names is empty, so "" and "Smith" give
    // "Smith", and two empty names give no key at all.
    const QString fullName = trimBlanks(c.FirstName + u' ' + c.LastName);
    if (!fullName.isEmpty())
        keys << fullName;
    keys << c.CarNumber;
    // Sections form the outer loop, so a match by car number in the class section wins over a
    // match by driver name in the common one. If nothing matches, DriverPoints keeps its old
    // value.
    for (const QString& section : sections)
        for (const QString& key : keys)
            if (ini.valueExists(section, key)) {
                c.DriverPoints = ini.readInteger(section, key, 0);
                return;
            }
}

void readCompetitorSettings(TCompetitorInfo& c)
{
    readCarColors(c);
    readFuelEconomy(c);
    readPracticeTime(c);
    readCurrentPoints(c);
}

// The match is exact and case-sensitive, so "gtd" gets the fallback colour and not that of "GTD".
// None of the results is 0, the value GetClassColor takes as not yet loaded.
int32_t builtInClassColor(const QString& name)
{
    static const struct {
        const char* name;
        int32_t color;
    } colors[] = {
        {"DPi", 0x000000FF}, {"GTLM", 0x008080FF}, {"LMP2", 0x00008000},
        {"GTD", 0x0080FF80}, {"GS", 0x00008000},   {"ST", 0x0080FF80},
    };
    for (const auto& entry : colors)
        if (name == QLatin1String(entry.name))
            return entry.color;
    return 0x00FFFFFF;
}

// Reads the colour and the drive-time limits of an existing class.
void loadClassColor(TClassLeader& cls)
{
    const lv::IniFile ini(sideFile(QStringLiteral("ClassColors.ini")));
    const QString section = QStringLiteral("ClassColors");
    if (ini.valueExists(section, cls.ClassName))
        cls.Color = ini.readInteger(section, cls.ClassName, 0);
    else
        cls.Color = builtInClassColor(cls.ClassName);
    cls.MinimumDriveTimes = ini.readInteger(QStringLiteral("MinimumDriveTimes"), cls.ClassName, 0);
    cls.MaximumDriveTimes = ini.readInteger(QStringLiteral("MaximumDriveTimes"), cls.ClassName, 0);
}

// The road order and the cars as plain arrays, read once per search: the
// search runs at every record.
struct RoadView {
    const TScoreboard* order = nullptr;
    const TCompetitorInfo* cars = nullptr;
    int32_t carCount = 0;

    bool valid(int32_t p) const
    {
        const int32_t i = order[p].CompetitorIndex;
        return i >= 0 && i < carCount;
    }
    const TCompetitorInfo& car(int32_t p) const { return cars[order[p].CompetitorIndex]; }
};

// The empty checks must stay ahead of the front() calls, because front() may not be called on an
// empty string. A car with no last line or no track status therefore counts as not running.
bool isRunning(const TCompetitorInfo& c)
{
    const QString& line = c.Telemetry.LastLine;
    const QString& flag = c.TrackStatus;
    return lv::sameText(c.Status, QLatin1String("Active")) && !line.isEmpty() && line.front() != u'P'
        && !lv::sameText(c.ClassName, QLatin1String("Safety")) && !flag.isEmpty() && flag.front() != u'K'
        && flag.front() != u'C';
}

// Downward search of the road order from position `from`; -1 when it meets an
// invalid entry or runs out.
int32_t searchRunning(const RoadView& road, int32_t from)
{
    for (int32_t p = from; p >= 0; --p) {
        if (!road.valid(p))
            return -1;
        // The result is an index into the car list, not the position in the road order.
        if (isRunning(road.car(p)))
            return road.order[p].CompetitorIndex;
    }
    return -1;
}

// How CopyCompetitor (CopyLapTimes) copies a record: the members in address
// order, read from the record's field table, plain members merged into byte
// spans.
template <class R>
struct CopyPlan {
    enum Kind : uint8_t { Plain, Text, Handle };
    // copyByPlan compares and copies a QString as three 64-bit words, so another string size has
    // to stop the build.
    static_assert(sizeof(QString) == 3 * sizeof(uint64_t));
    struct Member {
        size_t offset = 0;
        size_t size = 0;
        size_t align = 1;
        Kind kind = Plain;
        bool startsRecord = false; // the first member of an embedded record
        bool endsRecord = false;   // the last member of an embedded record
    };
    std::vector<Member> members;
    std::vector<size_t> texts;   // offsets of the QString members
    std::vector<size_t> handles; // offsets of the list handles (two words each)
    bool usable = false;

    // Rounds n up to a multiple of a: alignUp(13, 8) is 20 / 8 * 8 = 16 in whole numbers, and a
    // multiple such as 16 stays as it is.
    static size_t alignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

    // Embedded records all hold texts, so they start and end on 8 bytes.
    static constexpr size_t kRecordAlign = 8;

    // Flattens embedded records into one member list by calling itself. The record argument moves
    // to the embedded record, while base stays at the outer one, so the offsets all count from the
    // outer start.
    void collect(const RecordTable& table, const char* base, const char* record, bool& known)
    {
        const size_t first = members.size();
        for (const FieldDesc& f : table) {
            const char* at = static_cast<const char*>(f.in(record));
            Member m;
            m.offset = size_t(at - base);
            switch (f.kind) {
            case FieldKind::Int32: m.size = m.align = sizeof(int32_t); break;
            case FieldKind::Int64: m.size = m.align = sizeof(int64_t); break;
            case FieldKind::Double: m.size = m.align = sizeof(double); break;
            case FieldKind::Bool: m.size = m.align = sizeof(bool); break;
            case FieldKind::Char16: m.size = m.align = sizeof(char16_t); break;
            case FieldKind::Bytes: m.size = size_t(f.width); m.align = 1; break;
            // An object pointer is a plain member: the copy names the same object as the source,
            // and no new object is made.
            case FieldKind::ObjectRef: m.size = m.align = sizeof(void*); break;
            case FieldKind::String:
                m.size = sizeof(QString);
                m.align = alignof(QString);
                m.kind = Text;
                break;
            case FieldKind::DynArray:
                m.size = sizeof(DynArray<int32_t>);
                m.align = alignof(DynArray<int32_t>);
                m.kind = Handle;
                break;
            case FieldKind::Variant:
                m.size = sizeof(QVariant);
                m.align = alignof(QVariant);
                m.kind = Handle;
                break;
            case FieldKind::Record:
                // Without a table for the embedded record its members are unknown, so the whole
                // plan is given up.
                if (!f.record) {
                    known = false;
                    return;
                }
                collect(*f.record, base, at, known);
                // The call has already added the embedded record's members, so the record itself
                // must not be pushed as a member too.
                continue;
            }
            members.push_back(m);
        }
        if (members.size() > first) {
            members[first].startsRecord = true;
            members.back().endsRecord = true;
        } else {
            known = false;
        }
    }

    // Follows the table only when its members fill the record exactly,
    // with nothing but alignment between them: a member the table does not
    // name would otherwise go uncopied.
    void build()
    {
        // The table does not tell the element type, so collect uses DynArray<int32_t> for the size
        // of the lists. This check shows that another element type leaves the size unchanged.
        static_assert(sizeof(DynArray<int32_t>) == sizeof(DynArray<TLapTimes>));
        // Only the addresses inside this default-made record are used, to turn the table's entries
        // into offsets.
        auto probe = std::make_unique<R>();
        const char* base = reinterpret_cast<const char*>(probe.get());
        bool known = true;
        collect(recordTable<R>(), base, base, known);
        if (members.empty())
            return;
        // The outermost collect call marked the record's own ends as if it were embedded in
        // another. The marks are removed so that the walk below applies record alignment only to
        // real embedded records.
        members.front().startsRecord = false;
        members.back().endsRecord = false;
        std::sort(members.begin(), members.end(),
                  [](const Member& a, const Member& b) { return a.offset < b.offset; });
        size_t end = 0;
        bool recordEnded = false;
        for (const Member& m : members) {
            // An embedded record is padded at its end. If its last member ends at byte 41, the
            // next member is expected at 48, even an int32_t that could otherwise stand at 44.
            const size_t from = recordEnded ? alignUp(end, kRecordAlign) : end;
            // With an int32_t at 0 the running end is 4, so a following QString is expected at 8.
            // If it is found at 16, eight bytes are unaccounted for and the plan is not used.
            const size_t expected = alignUp(from, m.startsRecord ? kRecordAlign : m.align);
            if (m.offset != expected)
                known = false;
            end = m.offset + m.size;
            recordEnded = m.endsRecord;
        }
        // The last member, rounded up to the record's alignment, has to reach the record's size;
        // otherwise something follows that the table does not name.
        if (alignUp(end, alignof(R)) != sizeof(R))
            known = false;
        // A handle is compared as two 64-bit words, so a variant or list of another size makes the
        // plan unusable.
        for (const Member& m : members) {
            if (m.kind == Text)
                texts.push_back(m.offset);
            else if (m.kind == Handle && m.size == 2 * sizeof(uint64_t))
                handles.push_back(m.offset);
            else if (m.kind == Handle)
                known = false;
        }
        usable = known;
    }
};

template <class R>
const CopyPlan<R>& copyPlan()
{
    // The function-local static is built on first use, once for each record type, and the language
    // guards that against several threads arriving together.
    static const CopyPlan<R> plan = [] {
        CopyPlan<R> p;
        p.build();
        return p;
    }();
    return plan;
}

// Gives the same result as to = from, but avoids the reference counting of texts and lists that
// both records already share. The steps rely on their order: handles first, since a difference
// there hands over the whole record, then texts, then the raw bytes.
template <class R>
void copyByPlan(R& to, const R& from)
{
    // Copying a record onto itself would make the memcpy below work on overlapping memory, which
    // is not allowed.
    if (&to == &from)
        return;
    const CopyPlan<R>& plan = copyPlan<R>();
    if (!plan.usable) {
        to = from;
        return;
    }
    char* t = reinterpret_cast<char*>(&to);
    const char* f = reinterpret_cast<const char*>(&from);
    auto word = [](const char* p, size_t i) {
        uint64_t w;
        std::memcpy(&w, p + i * sizeof(uint64_t), sizeof(w));
        return w;
    };
    // A list handle that is not the same one already takes the plain
    // assignment: those are few and mostly stay shared.
    for (const size_t o : plan.handles) {
        if (word(t + o, 0) != word(f + o, 0) || word(t + o, 1) != word(f + o, 1)) {
            to = from;
            return;
        }
    }
    // Texts that are not the same string are assigned as usual...
    for (const size_t o : plan.texts) {
        if (word(t + o, 0) != word(f + o, 0) || word(t + o, 1) != word(f + o, 1)
            || word(t + o, 2) != word(f + o, 2))
            *reinterpret_cast<QString*>(t + o) = *reinterpret_cast<const QString*>(f + o);
    }
    // ...so that every text and handle now holds the very bytes of the
    // source's: copying the record's bytes changes only the plain members.
    std::memcpy(static_cast<void*>(t), f, sizeof(R));
}

} // namespace

// Tells whether CopyCompetitor can use the byte plan or falls back to plain assignment; the copied
// values are the same either way. The first call builds the plan if no copy has done so yet.
bool CopyCompetitorFollowsMembers()
{
    return copyPlan<TCompetitorInfo>().usable;
}

void CopyCompetitor(TCompetitorInfo& to, const TCompetitorInfo& from)
{
    copyByPlan(to, from);
}

bool CopyLapTimesFollowsMembers()
{
    return copyPlan<TLapTimes>().usable;
}

void CopyLapTimes(TLapTimes& to, const TLapTimes& from)
{
    copyByPlan(to, from);
}

// Returns the index of the car, or -1 for a blank number or a missing car that may not be added.
// The number is compared as given, without trimming, so " 12" does not find car "12".
int32_t FindOrAddCompetitor(const QString& carNumber, int32_t classFilter, bool addIfMissing,
                            int32_t transponderFilter, int32_t qualIdFilter, bool reloadSettings)
{
    if (!hasNonBlank(carNumber))
        return -1;
    // The highest matching index: searched from the top, the first match is it.
    int32_t result = -1;
    const DynArray<TCompetitorInfo>& cars = std::as_const(LiveCompetitors);
    for (int32_t i = cars.length() - 1; i >= 0; --i) {
        const TCompetitorInfo& c = cars[i];
        if (sameNumber(c.CarNumber, carNumber)
            && passesFilters(c, classFilter, transponderFilter, qualIdFilter, false)) {
            result = i;
            break;
        }
    }
    bool added = false;
    if (result < 0) {
        if (!addIfMissing)
            return -1;
        result = LiveCompetitors.append(TCompetitorInfo {});
        TCompetitorInfo& c = LiveCompetitors[result];
        c.CarNumber = carNumber;
        c.CarNo = carNumber;
        // The new car takes over the transponder asked for, so the same search finds it next time.
        // The class asked for is not stored: ClassNr stays -1, which passes the class filter
        // whatever it is.
        c.TransponderID = transponderFilter;
        c.ClassNr = -1;
        c.MarkerCode = -1;
        c.ElapsedTime = -1;
        c.StintNumber = -1;
        c.Status = QStringLiteral("IN PIT");
        c.Telemetry.ServerStatus = 5;
        // The pit line is looked up without adding it, and an unknown line becomes index 0. The
        // section index set below has no such replacement and may be -1.
        const int32_t pitIn = GetTimeLineIndex(PitInLine, false);
        c.Telemetry.TimeLineIndex = pitIn == -1 ? 0 : pitIn;
        c.Telemetry.SectionIndex = GetSectionIndex(PitLaneLine);
        added = true;
    }
    // Settings are read last because the readers need the car number and class already in the
    // record. The number "PPS" gets none, even when a reload is asked for.
    if ((added || reloadSettings) && carNumber != QLatin1String("PPS"))
        readCompetitorSettings(LiveCompetitors[result]);
    return result;
}

// Returns the number of matches, which can exceed what was stored. Three matches with room for two
// write the two lowest indexes and return 3, so callers must limit their reading to the size of
// out; an empty span just counts.
int32_t FindCompetitorsByNumber(const QString& carNumber, std::span<int32_t> out,
                                int32_t classFilter, int32_t transponderFilter,
                                int32_t qualIdFilter)
{
    int32_t found = 0;
    for (int32_t i = 0; i < LiveCompetitors.length(); ++i) {
        const TCompetitorInfo& c = LiveCompetitors[i];
        if (!lv::sameText(c.CarNumber, carNumber)
            || !passesFilters(c, classFilter, transponderFilter, qualIdFilter, true))
            continue;
        if (static_cast<size_t>(found) < out.size())
            out[static_cast<size_t>(found)] = i;
        ++found;
    }
    return found;
}

// Returns the driver's index within this car's list. Names are compared exactly, so a different
// spelling or case adds another driver.
int32_t AddTeamDriver(const QString& driverName, TCompetitorInfo& competitor)
{
    for (int32_t i = 0; i < competitor.Drivers.length(); ++i)
        if (competitor.Drivers[i].DisplayName == driverName)
            return i;
    TTeamDriver driver;
    driver.DisplayName = driverName;
    return competitor.Drivers.append(std::move(driver));
}

void GetClassNameByIndex(int32_t classIndex, QString& className)
{
    // An invalid index clears the name, so the caller never keeps one from an earlier call.
    className = ClassLeaders.isValidIndex(classIndex) ? ClassLeaders[classIndex].ClassName : QString();
}

int32_t GetClassIndex(const QString& className, bool add)
{
    const QString name = trimBlanks(className);
    if (name.isEmpty())
        return -1;
    // Both sides are trimmed and upper-cased for the comparison only; the list keeps the spelling
    // with which the class was first added.
    const QString upper = name.toUpper();
    for (int32_t i = 0; i < ClassLeaders.length(); ++i)
        if (trimBlanks(ClassLeaders[i].ClassName).toUpper() == upper)
            return i;
    if (!add)
        return -1;
    // The class is in the list before its colour is asked for, so that the
    // colour look-up finds it instead of adding it again.
    TClassLeader cls;
    cls.ClassName = name;
    const int32_t index = ClassLeaders.append(std::move(cls));
    // The entry is reached through its index because cls has been moved from.
    ClassLeaders[index].LSPThreshold = GetClassLSPThreshold(name);
    GetClassColor(name);
    return index;
}

// Asking for a colour also adds an unknown class to the list. GetClassIndex calls back here for a
// new class, but by then the class is listed, so the second lookup finds it and the calls end.
int32_t GetClassColor(const QString& className)
{
    const QString name = trimBlanks(className);
    if (name.isEmpty())
        return 0x00FFFFFF;
    const int32_t index = GetClassIndex(name, true);
    if (index < 0)
        return 0x00FFFFFF;
    TClassLeader& cls = ClassLeaders[index];
    // Colour 0 means not loaded yet. A class whose stored colour really is 0 is therefore read
    // from the file again at each call.
    if (cls.Color == 0)
        loadClassColor(cls);
    return cls.Color;
}

void SetClassColor(const QString& className, int32_t color)
{
    const QString name = trimBlanks(className);
    if (name.isEmpty())
        return;
    // For a new class this lookup already loads the colour and drive-time limits from the file;
    // the colour is then replaced by the one given.
    const int32_t index = GetClassIndex(name, true);
    if (index >= 0)
        ClassLeaders[index].Color = color;
    lv::IniFile ini(sideFile(QStringLiteral("ClassColors.ini")));
    ini.writeInteger(QStringLiteral("ClassColors"), name, color);
    // The list already holds the new colour here, so a failed write loses it only for later runs.
    if (!ini.updateFile())
        ErrorLog.writeLine(QStringLiteral("Could not write ") + ini.fileName());
}

// Reads the file at each call and gives 0 for a class without an entry. GetClassIndex stores the
// result when it adds a class.
int32_t GetClassLSPThreshold(const QString& className)
{
    const lv::IniFile ini(sideFile(QStringLiteral("ClassMenus.ini")));
    return ini.readInteger(QStringLiteral("LSP Threshold"), className, 0);
}

int32_t GetSectionIndex(const QString& sectionName)
{
    const auto& sections = LiveTrackData.Sections;
    if (sections.isEmpty())
        return -1;
    // The names of the whole list are tried before the aliases, so a name match late in the list
    // wins over an alias match early in it.
    for (int32_t i = 0; i < sections.length(); ++i)
        if (sameTextIgnoringCase(sections[i].Name, sectionName))
            return i;
    return GetSectionIndexByAlias(sectionName);
}

int32_t GetSectionIndexByAlias(const QString& alias)
{
    const auto& sections = LiveTrackData.Sections;
    for (int32_t i = 0; i < sections.length(); ++i)
        if (lv::sameText(sections[i].Alias, alias))
            return i;
    return -1;
}

int32_t GetTimeLineIndex(const QString& lineName, bool add)
{
    if (lineName.isEmpty())
        return -1;
    auto& lines = LiveTrackData.TimeLines;
    for (int32_t i = 0; i < lines.length(); ++i)
        if (lv::sameText(lines[i].Name, lineName))
            return i;
    if (!add)
        return -1;
    TTimeLine line;
    line.Name = lineName;
    // A line added by name alone has no known distance yet and starts with -1.0.
    line.LapDistance = -1.0;
    return lines.append(std::move(line));
}

// The first line with this loop index supplies the name; without a match the name is cleared.
void GetTimeLineLoopName(int32_t loopIndex, QString& loopName)
{
    for (const TTimeLine& line : LiveTrackData.TimeLines)
        if (line.ZorvikLoopIndex == loopIndex) {
            loopName = line.ZorvikLoopName;
            return;
        }
    loopName.clear();
}

int32_t FindLastRunningCar()
{
    const TArrayOfScoreboard& order = std::as_const(Scoreboards[6]);
    const int32_t last = order.length() - 1;
    if (last < 0)
        return -1;
    const DynArray<TCompetitorInfo>& cars = std::as_const(LiveCompetitors);
    const RoadView road {order.data(), cars.data(), cars.length()};
    if (!lv::sameText(LiveSessionInfo.RunType, QLatin1String("R")))
        return searchRunning(road, last);

    // In a race the search starts relative to the car in projected position 1, looked for from the
    // end of the road order. An invalid entry stops this walk too, and its position is then used
    // in place of the leader's.
    int32_t p = last;
    while (p >= 0) {
        if (!road.valid(p) || road.car(p).ProjectedPosition == 1)
            break;
        --p;
    }
    if (p < 0)
        return -1;
    // With ten entries and the leader at 4, the search runs from 3 down to 0 and, if that finds
    // nothing, from 9 down. A leader at 0 or 1 starts it at 9 directly.
    const int32_t start = p <= 1 ? last : p - 1;
    int32_t result = searchRunning(road, start);
    if (result < 0)
        result = searchRunning(road, last);
    return result;
}

// The copy is owned by the caller and leaves out the flag and the GPS position; the other members
// are those of the source.
std::unique_ptr<TTelemetryObj> CloneTelemetryObj(const TTelemetryObj& source)
{
    auto copy = std::make_unique<TTelemetryObj>(source);
    copy->Flag = false;
    copy->GPSAltitude = 0;
    copy->GPSLatitude = 0;
    copy->GPSLongitude = 0;
    return copy;
}

std::unique_ptr<TTelemetryList> CloneTelemetryList(const TTelemetryList* source)
{
    if (!source)
        return nullptr;
    // A failure while copying gives null, just as a missing source does, so callers have to expect
    // null even for an existing list.
    try {
        // A trace keeps no position, flag or text of its samples: its copy is
        // already what cloning each sample would give.
        return std::unique_ptr<TTelemetryList>(source->copyFirst(source->count()));
    } catch (...) {
        return nullptr;
    }
}

void ClearSessionData()
{
    // This has to run before the list is emptied: the records hold bare object pointers, which
    // would be lost together with them.
    ReleaseCompetitorObjects(gModel);
    LiveCompetitors.setLength(0);
    // These two boards keep one entry instead of none. Entries left on the road-order board no
    // longer matter, since RoadView::valid rejects them once there are no cars.
    for (int board : {0, 1})
        Scoreboards[board].setLength(1);
    ClassLeaders.setLength(0);
}

void InitSessionInfo()
{
    TSessionInfo& s = LiveSessionInfo;
    s.SessionCode.clear();
    s.TimeToGoText = QStringLiteral("0");
    s.TODText = QStringLiteral("0:00:00");
    s.ElapsedTimeText = QStringLiteral("0:00:00");
    // The series name and a non-zero TimeResolution survive the reset; they get a default only
    // when empty or 0.
    if (s.Series.isEmpty())
        s.Series = QStringLiteral("Series");
    s.TrackStatus = QStringLiteral("U");
    s.PreviousTrackStatus = QStringLiteral("U");
    s.SessionState = QStringLiteral("Waiting to Begin");
    s.RunNumber = s.LeaderLap = s.StartTime = s.SessionDate = s.FinishAtLap = 0;
    s.LapsToGo = s.NumYellows = s.LeadChanges = 0;
    s.StartDateTime = s.ElapsedSeconds = s.TimeToGo = s.RedTime = s.YellowTime = 0;
    s.GreenTime = s.SessionDuration = s.FeedDateTime = s.FlagStartTime = 0;
    s.FirstCarChecker = -1;
    if (s.TimeResolution == 0)
        s.TimeResolution = 1;
    // Both sessions must let go of the list before it is deleted, or the display would be left
    // with a pointer to freed memory.
    if (TTelemetryList* list = s.ReferenceLapA.TelemetryTrace) {
        s.ReferenceLapA.TelemetryTrace = nullptr;
        // The display copy of the session may still name the list.
        if (DisplaySessionInfo.ReferenceLapA.TelemetryTrace == list)
            DisplaySessionInfo.ReferenceLapA.TelemetryTrace = nullptr;
        list->clear();
        delete list;
    }
    ClassLeaders.setLength(0);
}

// A smaller reset than InitSessionInfo: the session code, run number, classes and reference lap
// stay, while the clock, the flag times and the counts start again. It also clears the green and
// yellow laps, which InitSessionInfo leaves alone.
void RestartSessionClock()
{
    TSessionInfo& s = LiveSessionInfo;
    s.TimeToGoText = QStringLiteral("0");
    s.ElapsedTimeText = QStringLiteral("0:00:00");
    s.TrackStatus = QStringLiteral("U");
    s.PreviousTrackStatus = QStringLiteral("U");
    s.LeaderLap = s.StartTime = s.FinishAtLap = 0;
    s.LapsToGo = s.NumYellows = s.LeadChanges = s.GreenLaps = s.YellowLaps = 0;
    s.StartDateTime = s.ElapsedSeconds = s.TimeToGo = s.RedTime = s.YellowTime = 0;
    s.GreenTime = s.SessionDuration = s.FlagStartTime = 0;
    // The periods' times are the elapsed times of the session they belong to.
    FlagList.reset();
}

void SaveCarColors(const TCompetitorInfo& competitor)
{
    const QString& section = competitor.CarNumber;
    if (section.isEmpty())
        return;
    lv::IniFile ini(sideFile(QStringLiteral("CarColors.ini")));
    // The section is rebuilt from nothing, so a value that has gone back to its default leaves no
    // old key behind. readCarColors then supplies the default for the missing key.
    ini.eraseSection(section);
    if (competitor.CarColor != DefaultCarColor) {
        ini.writeInteger(section, QStringLiteral("CarColor"), competitor.CarColor);
        ini.writeInteger(section, QStringLiteral("PenColor"), competitor.PenColor);
    }
    if (competitor.Selected)
        ini.writeBool(section, QStringLiteral("Selected"), true);
    const struct {
        const char* key;
        int32_t value;
    } graph[] = {
        {"GraphColor", competitor.GraphColor},
        {"GraphShape", competitor.GraphShape},
        {"GraphSize", competitor.GraphSize},
        {"GraphWidth", competitor.GraphWidth},
    };
    for (const auto& g : graph) {
        // A negative value means not set and gets no key, so readCarColors returns it as -1.
        if (g.value >= 0)
            ini.writeInteger(section, QLatin1String(g.key), g.value);
        else
            ini.deleteKey(section, QLatin1String(g.key));
    }
    if (!ini.updateFile())
        ErrorLog.writeLine(QStringLiteral("Could not write ") + ini.fileName());
}
