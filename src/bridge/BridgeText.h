#pragma once
// The bridge module's time stamps in its logs and banners, and its error lines.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

enum class TStamp {
    Date,        // "yyyy-mm-dd"
    DateTime,    // "yyyy-mm-dd h:nn:ss"
    VerboseLine, // "yyyy-mm-dd h:nn:ss.zzz " (with its trailing blank)
    TimeMs,      // "h:nn:ss.zzz"
};

QString KestraStamp(double dateTime, TStamp kind);
// The same stamp by plain conversions, kept to check the one above against.
QString KestraStampPlain(double dateTime, TStamp kind);

// An error line of the debug log, "<prefix><heading><type>:<rest>", made in one
// piece: malformed lines are routine on the bridge.
QByteArray BridgeErrorLine(QByteArrayView prefix, const QString& heading, QByteArrayView type, QByteArrayView rest);
