#include "bridge/BridgeText.h"

#include "util/DateTime.h"

#include <charconv>

namespace {

// Appends v in decimal, padded with zeros to width characters.
void appendPadded(QString& out, int v, int width)
{
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const int n = int(r.ptr - digits);
    // Zeros go before the whole text, a sign included, as rightJustified() puts them.
    for (int i = n; i < width; ++i)
        out.append(QLatin1Char('0'));
    out.append(QLatin1StringView(digits, n));
}

// a padded to width, then b and c to two digits, joined by sep: a date or a time of day.
void appendJoined(QString& out, QLatin1Char sep, int a, int width, int b, int c)
{
    appendPadded(out, a, width);
    out.append(sep);
    appendPadded(out, b, 2);
    out.append(sep);
    appendPadded(out, c, 2);
}

} // namespace

QString KestraStamp(double dateTime, TStamp kind)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
    // One text, written in place: a stamp goes with every error line.
    QString out;
    out.reserve(24);
    auto date = [&] { appendJoined(out, QLatin1Char('-'), p.year, 4, p.month, p.day); };
    auto time = [&] { appendJoined(out, QLatin1Char(':'), p.hour, 1, p.minute, p.second); };
    switch (kind) {
    case TStamp::Date:
        date();
        break;
    case TStamp::DateTime:
        date();
        out.append(QLatin1Char(' '));
        time();
        break;
    case TStamp::VerboseLine:
        date();
        out.append(QLatin1Char(' '));
        time();
        out.append(QLatin1Char('.'));
        appendPadded(out, p.millisecond, 3);
        out.append(QLatin1Char(' '));
        break;
    case TStamp::TimeMs:
        time();
        out.append(QLatin1Char('.'));
        appendPadded(out, p.millisecond, 3);
        break;
    }
    return out;
}

QString KestraStampPlain(double dateTime, TStamp kind)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    const QString date = QString::number(p.year).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + two(p.month)
        + QLatin1Char('-') + two(p.day);
    const QString time = QString::number(p.hour) + QLatin1Char(':') + two(p.minute) + QLatin1Char(':') + two(p.second);
    const QString ms = QString::number(p.millisecond).rightJustified(3, QLatin1Char('0'));
    switch (kind) {
    case TStamp::Date:
        return date;
    case TStamp::DateTime:
        return date + QLatin1Char(' ') + time;
    case TStamp::VerboseLine:
        return date + QLatin1Char(' ') + time + QLatin1Char('.') + ms + QLatin1Char(' ');
    case TStamp::TimeMs:
        return time + QLatin1Char('.') + ms;
    }
    return {};
}

QByteArray BridgeErrorLine(QByteArrayView prefix, const QString& heading, QByteArrayView type, QByteArrayView rest)
{
    const QByteArray h = heading.toUtf8();
    QByteArray out;
    out.reserve(prefix.size() + h.size() + type.size() + 1 + rest.size());
    out.append(prefix).append(h).append(type).append(':').append(rest);
    return out;
}
