#include "setup/SetupValues.h"

#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <limits>

int SetupTimeDecimals(int32_t timeResolution)
{
    return timeResolution == 10 ? 4 : 3;
}

std::optional<double> SecondsToTicksDouble(QStringView text, int32_t timeResolution)
{
    double seconds = 0;
    if (!TryParseDouble(text.trimmed(), DecimalSeparator(), seconds) || !std::isfinite(seconds))
        return std::nullopt;
    return RoundHalfEven(seconds * 1000.0 * (timeResolution > 0 ? timeResolution : 1));
}

std::optional<int32_t> SecondsToTicks(QStringView text, int32_t timeResolution)
{
    const std::optional<double> ticks = SecondsToTicksDouble(text, timeResolution);
    if (!ticks || *ticks < double(std::numeric_limits<int32_t>::min())
        || *ticks > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int32_t(*ticks);
}

QString TicksToSecondsText(double ticks, int32_t timeResolution, int precision, int decimals)
{
    return FormatFixedSeconds(ticks / 1000.0 / (timeResolution > 0 ? timeResolution : 1), precision, decimals);
}

std::optional<int32_t> RowsToShadeFromText(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty() || t == u"0")
        return std::nullopt;
    int32_t rows = 0;
    if (!TryParseInt32(t, rows))
        return std::nullopt;
    return rows <= 0 ? 1 : rows;
}

TColor LabelTextColor(TColor labelColor, TColor textColor)
{
    const double label = ColorBrightness(labelColor);
    if (std::abs(label - ColorBrightness(textColor)) < 51)
        return label < 50 ? clWhite : clBlack;
    return textColor;
}

void UpdateAddressList(QStringList& list, const QString& text)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size() && at < 0; ++i) {
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            at = i;
    }
    if (at < 0) {
        list.insert(0, text);
        return;
    }
    if (at == 0)
        return;
    list.insert(0, text);
    for (qsizetype i = list.size() - 1; i >= 1; --i) {
        if (list[i].isEmpty() || list[i] == text)
            list.removeAt(i);
    }
}

bool RemoveAddress(QStringList& list, const QString& text)
{
    const qsizetype before = list.size();
    list.removeIf([&](const QString& entry) { return entry.compare(text, Qt::CaseInsensitive) == 0; });
    return list.size() != before;
}

QStringList ReadServerAddresses(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A list of servers is a few lines; anything past a megabyte is not one.
    QByteArray bytes = file.read(1 << 20);
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = AnsiToString(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

bool WriteServerAddresses(const QString& fileName, const QStringList& list)
{
    QByteArray bytes;
    for (const QString& line : list) {
        bytes += StringToAnsi(line);
        bytes += "\r\n";
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}
