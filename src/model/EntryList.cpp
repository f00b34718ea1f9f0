/*
 * Fills in one competitor's entry data from the list file of its class. ImportEntryList settles
 * the class name, derives two candidate file names and hands over to importIni or, when there is
 * no INI file, to importText. importText finds the car's line and passes it to importBarLine or
 * importQuotedLine, which use it up field by field through nextField, so their calls must stay in
 * column order. The competitor is changed in place, and message starts as a failure text that
 * success clears.
 */
#include "model/EntryList.h"

#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Entry lists are small; a larger file is not an entry list.
constexpr qint64 kMaxEntryListBytes = 16 * 1024 * 1024;

// Callers rely on NextCsvField cutting the field off the front of rest. Quote characters are
// removed wherever they stand in the field, not just at its ends.
QString nextField(QStringView separator, QString& rest)
{
    QString field = NextCsvField(separator, rest);
    field.remove(QLatin1Char('"'));
    return field;
}

// Each read passes the present value as its default, so a key absent from the section leaves that
// member as it was.
void importIni(TCompetitorInfo& c, const lv::IniFile& ini)
{
    const QString& section = c.CarNumber;
    c.TeamName = ini.readString(section, QStringLiteral("Team"), c.TeamName);
    c.Make = ini.readString(section, QStringLiteral("Make"), c.Make);
    c.Sponsor = ini.readString(section, QStringLiteral("Sponsor"), c.Sponsor);
    const int count = ini.readInteger(section, QStringLiteral("NumDrivers"), c.Drivers.length());
    // A count no team could have leaves the drivers as they are.
    if (count >= 0 && count <= MaxEntryListDrivers && count != c.Drivers.length())
        c.Drivers.setLength(count);
    // Keys count from zero: the second driver's name comes from Driver1_DisplayName. The loop
    // follows the resize, so added drivers are read too.
    for (int32_t i = 0; i < c.Drivers.length(); ++i) {
        TTeamDriver& d = c.Drivers[i];
        const QString prefix = QStringLiteral("Driver") + QString::number(i);
        d.DisplayName = ini.readString(section, prefix + QStringLiteral("_DisplayName"), d.DisplayName);
        d.Hometown = ini.readString(section, prefix + QStringLiteral("_Hometown"), d.Hometown);
        d.Nationality = ini.readString(section, prefix + QStringLiteral("_Nationality"), d.Nationality);
        d.Grade = ini.readString(section, prefix + QStringLiteral("_Grade"), d.Grade);
    }
}

// "12|class|driver|team|make|sponsor|n|name|town|nation|grade|…"
void importBarLine(TCompetitorInfo& c, QString rest)
{
    // Steps over the number, class and driver columns.
    const QStringView bar(u"|");
    for (int i = 0; i < 3; ++i)
        nextField(bar, rest);
    c.TeamName = nextField(bar, rest).trimmed();
    // A make that is empty or already contained in the present text changes nothing: "Chev" leaves
    // "Chevrolet" alone, while "Ford" replaces it.
    const QString make = nextField(bar, rest).trimmed();
    if (!make.isEmpty() && !c.Make.contains(make))
        c.Make = make;
    c.Sponsor = nextField(bar, rest).trimmed();
    // A count that is missing, malformed or outside 1 to 9, such as 0 or 12, ends the import here.
    // Team, make and sponsor stay set and the drivers are not touched.
    const QString countText = nextField(bar, rest);
    int32_t count = 0;
    if (countText.size() < 1 || countText.size() > 2 || !TryParseInt32(countText, count) || count < 1 || count > 9)
        return;
    c.Drivers.setLength(count);
    int32_t filled = 0;
    while (filled < count && !rest.isEmpty()) {
        TTeamDriver& d = c.Drivers[filled];
        d.DisplayName = nextField(bar, rest);
        // A blank town, nation or grade keeps what the slot held, whereas the name above is
        // overwritten even by a blank.
        const QString town = nextField(bar, rest).trimmed();
        const QString nation = nextField(bar, rest).trimmed();
        const QString grade = nextField(bar, rest).trimmed();
        if (!town.isEmpty())
            d.Hometown = town;
        if (!nation.isEmpty())
            d.Nationality = nation;
        if (!grade.isEmpty())
            d.Grade = grade;
        ++filled;
    }
    // Cuts the list to the drivers really read: a count of 3 on a line that ends after two drivers
    // leaves a length of 2.
    c.Drivers.setLength(filled);
}

// "\"12\",…": fields 9 to 16 hold make, column 10, team, sponsor, home town,
// chassis, engine and tyre supplier.
void importQuotedLine(TCompetitorInfo& c, QString rest, QStringView separator)
{
    // Fields 1 to 8 are read just to move rest along. After them, an empty column overwrites its
    // member with an empty string.
    for (int i = 0; i < 8; ++i)
        nextField(separator, rest);
    c.Make = nextField(separator, rest).trimmed();
    c.EntryColumn10 = nextField(separator, rest).trimmed();
    c.TeamName = nextField(separator, rest).trimmed();
    c.Sponsor = nextField(separator, rest).trimmed();
    c.HomeTown = nextField(separator, rest).trimmed();
    c.Chassis = nextField(separator, rest).trimmed();
    c.Engine = nextField(separator, rest).trimmed();
    c.TireSupplier = nextField(separator, rest).trimmed();
}

QString decodeText(const QByteArray& data)
{
    // hasError is meaningful only after decode has run. On an error the whole text is decoded
    // again, so one text never mixes two encodings.
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8.decode(data);
    // Lists saved in the Windows code page are not UTF-8.
    if (utf8.hasError())
        text = AnsiToString(data);
    return text;
}

// True when the car's line was found.
bool importText(TCompetitorInfo& c, const QString& fileName, bool& readable)
{
    // Lets the caller tell a file that cannot be opened from one that lacks the car, as both
    // return false.
    readable = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kMaxEntryListBytes);
    readable = true;
    // An empty number would make the prefix a lone bar or a bare pair of quotes, which could match
    // a line whose first field is blank.
    if (c.CarNumber.isEmpty())
        return false;
    const QString text = decodeText(data);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return false;
    // The first line alone decides the separator for the whole file: bar, then tab, else comma.
    const QString& first = lines.front();
    QString separator = QStringLiteral(",");
    if (first.contains(QLatin1Char('|')))
        separator = QStringLiteral("|");
    else if (first.contains(QLatin1Char('\t')))
        separator = QStringLiteral("\t");
    const bool barForm = separator == QLatin1String("|");
    // The closing mark belongs to the prefix so that car 1 does not match car 12: "1|" does not
    // start "12|".
    const QString prefix = barForm ? c.CarNumber + QLatin1Char('|')
                                   : QLatin1Char('"') + c.CarNumber + QLatin1Char('"');
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.startsWith(prefix))
            continue;
        if (barForm)
            importBarLine(c, line);
        else
            importQuotedLine(c, line, separator);
        return true;
    }
    return false;
}

} // namespace

bool ImportEntryList(TCompetitorInfo& c, QString& message)
{
    message.clear();
    // A class name already present wins; otherwise ClassNr is used as an index, once it is known
    // to be in range.
    if (c.ClassNr >= 0 && c.ClassName.isEmpty() && c.ClassNr < ClassLeaders.length())
        c.ClassName = ClassLeaders[c.ClassNr].ClassName;
    if (c.ClassName.isEmpty())
        return true;

    // "GT/Am" is cut to "GT", so classes that differ only after the slash share one list.
    const QString base = CleanFileName(c.ClassName.section(QLatin1Char('/'), 0, 0).trimmed());
    const QString iniName = ProgramFolder + base + QStringLiteral(".ini");
    const QString textName = ProgramFolder + base + QStringLiteral(".txt");
    message = c.CarNo + QStringLiteral(" not in ") + iniName;

    // The INI file takes precedence: when it exists the text file is not tried, even if the car
    // has no section.
    if (QFileInfo::exists(iniName)) {
        const lv::IniFile ini(iniName);
        if (ini.sectionExists(c.CarNo)) {
            importIni(c, ini);
            message.clear();
        }
        return true;
    }
    if (QFileInfo::exists(textName)) {
        message = c.CarNo + QStringLiteral(" not in ") + textName;
        bool readable = false;
        if (importText(c, textName, readable))
            message.clear();
        if (!readable)
            message = QStringLiteral("Entry List ") + textName + QStringLiteral(" cannot be read.");
        return readable;
    }
    // A missing list is not a failure: the result is true and only message tells of it, naming the
    // INI file.
    message = QStringLiteral("Entry List ") + iniName + QStringLiteral(" not found.");
    return true;
}
