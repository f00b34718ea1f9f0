/*
 * Splits a fuel-economy CSV into lines and fields and applies them to LiveCompetitors and to an
 * ini object in memory. Columns are found by header title, so their order in the file is free.
 * Economy is kept as miles per gallon and capacity as gallons, and values under litre titles are
 * converted on the way in.
 */
#include "setup/FuelEconomyCsv.h"

#include "model/Globals.h"
#include "model/Registry.h"
#include "setup/PitWindows.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <initializer_list>
#include <utility>

namespace {

bool parseNumber(const QString& text, double& value)
{
    return TryParseDouble(QStringView(text).trimmed(), value);
}

} // namespace

QString FuelEconomyCarSection(const QString& car)
{
    return QStringLiteral("Car_") + car;
}

QStringList SplitFuelCsvLine(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (const QChar ch : line) {
        // Quotes only switch the state and are dropped: "Smith, J",5 gives the fields Smith, J and
        // 5.
        if (ch == u'"')
            quoted = !quoted;
        else if (ch == u',' && !quoted)
            fields << std::exchange(field, QString());
        else
            field += ch;
    }
    // An empty line gives no fields at all, which the importer uses to skip it. A line ending in a
    // comma still gets its last, empty field.
    if (!line.isEmpty())
        fields << field;
    return fields;
}

QStringList FuelEconomyCsvLines(QByteArrayView file)
{
    QStringList lines = AnsiToString(file).split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

void ApplyFuelEconomyCsv(const QStringList& lines, lv::IniFile& ini)
{
    if (lines.isEmpty())
        return;
    const QStringList header = SplitFuelCsvLine(lines[0].toUpper().trimmed());
    // The order of names decides, not the order of columns. found receives the title that matched,
    // so the caller can read the unit from it.
    const auto column = [&header](std::initializer_list<const char*> names, QString* found = nullptr) {
        for (const char* name : names) {
            const qsizetype at = header.indexOf(QString::fromLatin1(name));
            if (at >= 0) {
                if (found)
                    *found = QString::fromLatin1(name);
                return int(at);
            }
        }
        return -1;
    };
    // These outlive a row: one with a blank car cell applies to the car named last.
    bool litres = false;
    QString car;
    int32_t index = -1;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList fields = SplitFuelCsvLine(lines[n]);
        if (fields.isEmpty())
            continue;
        const auto has = [&fields](int col) { return col >= 0 && col < fields.size(); };
        // Returns -1 for a missing, blank or unreadable cell. The tests for > 0 below keep that
        // mark out of the conversion and the ini.
        const auto value = [&](int col) {
            double v = 0;
            if (!has(col) || fields[col].trimmed().isEmpty() || !parseNumber(fields[col], v))
                return -1.0;
            return v;
        };
        const auto setUnit = [&litres](const QString& name) {
            if (name.endsWith(QLatin1String("(MPG)")))
                litres = false;
            else if (name.endsWith(QLatin1String("(L/100KM)")))
                litres = true;
        };
        const int carCol = column({"CAR", "NR"});
        const int driverCol = column({"DRIVER"});
        QString name;
        const int greenCol = column({"GREEN(MPG)", "GREEN(L/100KM)", "GREENECONOMY", "GREEN"}, &name);
        setUnit(name);
        double green = value(greenCol);
        name.clear();
        const int yellowCol = column({"YELLOW(MPG)", "YELLOW(L/100KM)", "YELLOWECONOMY", "YELLOW"}, &name);
        setUnit(name);
        double yellow = value(yellowCol);
        double capacity = value(column({"CAPACITY", "FUELCAPACITY"}));
        const int classCol = column({"CLS", "CLASS", "CLASSNAME"});
        // Conversion waits until both titles have been looked at. Consumption and mpg are
        // reciprocal, so the same division works both ways: with a factor of about 235.2, 10 L/100
        // km becomes 23.5 mpg.
        if (litres) {
            green = green > 0 ? MpgLitresFactor / green : green;
            yellow = yellow > 0 ? MpgLitresFactor / yellow : yellow;
            capacity = capacity > 0 ? capacity / LitresPerGallon : capacity;
        }
        if (has(carCol) && !fields[carCol].trimmed().isEmpty()) {
            car = fields[carCol].trimmed();
            index = FindOrAddCompetitor(car, -1, true);
        }
        if (car.isEmpty())
            continue; // no car named yet: nothing to apply it to
        if (index < 0 || index >= LiveCompetitors.length())
            continue;
        TCompetitorInfo& info = LiveCompetitors[index];
        // Driver and class only fill gaps; names the session already has are kept.
        if (info.DriverName.isEmpty() && has(driverCol))
            info.DriverName = fields[driverCol];
        if (has(classCol) && !fields[classCol].trimmed().isEmpty() && info.ClassName.isEmpty()) {
            info.ClassName = fields[classCol].trimmed();
            info.ClassNr = GetClassIndex(info.ClassName, true);
        }
        info.FuelEconomyGreen = green;
        info.FuelEconomyYellow = yellow;
        info.FuelCapacity = capacity;
        // A missing or zero economy leaves the car's earlier ini entry as it was.
        if (green > 0)
            ini.writeFloat(FuelEconomyCarSection(car), QStringLiteral("Green"), green);
        if (yellow > 0)
            ini.writeFloat(FuelEconomyCarSection(car), QStringLiteral("Yellow"), yellow);
    }
}
