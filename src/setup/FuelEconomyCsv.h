#pragma once
// Reading a fuel-economy CSV file into the cars of the session and
// FuelEconomy.ini, apart from the page that asks for the file: no widgets.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace lv {
class IniFile;
}

// A car's section of FuelEconomy.ini.
QString FuelEconomyCarSection(const QString& car);

// The fields of one CSV line ("," separated, a quoted field may hold commas).
QStringList SplitFuelCsvLine(const QString& line);

// The lines of the file's bytes (ANSI), without their line ends.
QStringList FuelEconomyCsvLines(QByteArrayView file);

// Applies the lines of an imported file (the first is the header, whose
// titles name the columns) to the cars they name, added when unknown, and
// writes each car's green and yellow economy into ini (not saved).
void ApplyFuelEconomyCsv(const QStringList& lines, lv::IniFile& ini);
