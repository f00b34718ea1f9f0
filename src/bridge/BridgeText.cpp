#include "bridge/BridgeText.h"

#include "util/DateTime.h"

namespace {
QString two(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}
} // namespace

QString KestraStamp(double dateTime, TStamp kind)
{
    const DateTimeParts p = DecodeDateTime(dateTime);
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
