/*
 * Turns the texts of the setup boxes into numbers for the settings and back, and keeps the list of
 * server addresses in memory and on disk. The parsers trim what was typed and return an empty
 * optional for a text they cannot take, so a caller can keep its old value. Results are tested
 * against their range while still doubles and narrowed to integers last. Nothing here holds state
 * between calls: the address list and the GPS values are changed in place through references.
 */
#include "setup/SetupValues.h"

#include "util/NumberText.h"
#include "util/TextUtils.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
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
    // With a point as separator, "1.2345" at resolution 10 gives 1.2345 × 1000 × 10 = 12345 ticks.
    // A resolution of 0 or less counts as 1.
    return RoundHalfEven(seconds * 1000.0 * (timeResolution > 0 ? timeResolution : 1));
}

std::optional<int32_t> SecondsToTicks(QStringView text, int32_t timeResolution)
{
    const std::optional<double> ticks = SecondsToTicksDouble(text, timeResolution);
    // Tested as doubles, because converting a double outside the int32_t range is undefined.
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
    // 5000 becomes 999 and -5 becomes 1.
    if (TryParseInt32(t, rows))
        return std::clamp(rows, 1, MaxRowsToShade);
    // A whole number too long for 32 bits is clamped as well, so the digits typed
    // before the last ones do not stay in use.
    const bool negative = t.startsWith(u'-');
    // The text is not empty here, so there is a character to cut. "99999999999" ends as 999, and
    // with a minus sign in front as 1.
    const QStringView digits = negative || t.startsWith(u'+') ? t.sliced(1) : t;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    return negative ? 1 : MaxRowsToShade;
}

TColor LabelTextColor(TColor labelColor, TColor textColor)
{
    const double label = ColorBrightness(labelColor);
    // Label brightness 40 and text brightness 80 differ by 40, less than 51, so the text turns
    // white; on a label of 50 or more it would turn black.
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
    // Runs from the end so that a removal does not shift entries still to be looked at, and stops
    // at 1 to spare the new top. With "c" used, a, b, "", c becomes c, a, b.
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
    // The three mark bytes are cut off, or they would become part of the first address.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else
        text = AnsiToString(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One final line break ends the last line and does not start another: "a", CR LF, "b", CR LF
    // gives two entries.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty text would give a list with one empty entry.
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
    // The result of the write needs no test here: commit() fails when an earlier write did, and
    // the old file then stays.
    file.write(bytes);
    return file.commit();
}

std::optional<double> MapNumber(QStringView text)
{
    double v = 0;
    if (!TryParseDouble(text.trimmed(), DecimalSeparator(), v) || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> MapBlendFromPercent(QStringView text)
{
    int32_t percent = 0;
    if (!TryParseInt32(text.trimmed(), percent))
        return std::nullopt;
    // 50 percent is 127.5 and goes to the even 128; 101 percent is 257.55, rounds to 258 and is
    // refused below.
    const double blend = RoundHalfEven(percent * 255.0 / 100.0);
    if (blend < 0 || blend > 255)
        return std::nullopt;
    return int(blend);
}

std::optional<int> CarAlphaFromPercent(QStringView text)
{
    const std::optional<double> percent = MapNumber(text);
    if (!percent)
        return std::nullopt;
    const double alpha = RoundHalfEven(*percent / 100.0 * 255.0);
    // Keeps the conversion to int within range.
    if (std::abs(alpha) > 1e9)
        return std::nullopt;
    return int(alpha);
}

std::optional<int> MapRefreshFromText(QStringView text)
{
    const std::optional<double> ms = MapNumber(text);
    if (!ms)
        return std::nullopt;
    const double rounded = RoundHalfEven(*ms);
    // Tested after rounding: 0.5 goes to the even 0 and is refused, 1.5 becomes 2.
    if (rounded < 1 || rounded > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return int(rounded);
}

QString GpsNumberText(double value)
{
    return QString::number(value, 'g', 15).replace(QLatin1Char('.'), DecimalSeparator());
}

bool NudgeGps(TGpsValues& v, TGpsBox box, TGpsArrow arrow, bool shift)
{
    const double m = shift ? 10.0 : 1.0;
    const bool up = arrow == TGpsArrow::Up;
    const bool down = arrow == TGpsArrow::Down;
    const bool left = arrow == TGpsArrow::Left;
    const bool right = arrow == TGpsArrow::Right;
    switch (box) {
    case TGpsBox::Rotation:
        if (up || down) {
            v.RotationAdjustment += (up ? 1 : -1) * m / 100.0;
            return true;
        }
        return false;
    case TGpsBox::LongitudeScale:
    case TGpsBox::LatitudeScale:
        // The arrow and not the box picks the value: left and right change the longitude scale
        // from either box, by 100 or by 1000 with Shift.
        if (left || right)
            v.LongitudeScale += (right ? 1 : -1) * 100.0 * m;
        else
            v.LatitudeScale += (up ? 1 : -1) * 100.0 * m;
        return true;
    case TGpsBox::SFLongitude:
    case TGpsBox::SFLatitude:
        // The same sharing as for the scales, in steps of 0.000001, or 0.00001 with Shift.
        if (left || right)
            v.SFLongitude += (right ? 1 : -1) * m / 1000000.0;
        else
            v.SFLatitude += (up ? 1 : -1) * m / 1000000.0;
        return true;
    case TGpsBox::MapRotation:
        return false;
    }
    return false;
}
