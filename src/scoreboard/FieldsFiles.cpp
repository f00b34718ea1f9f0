/*
 * Picks the column-code file that fits a session and reads or writes it as lines of text, with no
 * state kept between calls.
 */
#include "scoreboard/FieldsFiles.h"

#include "util/TextUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

QString SessionFieldsFile(const QString& folder, const QString& sessionCode)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // "/" and "\" become "_": a code like "../x" names a file in the folder.
    QString code = CleanFileName(sessionCode);
    for (;;) {
        const QString file = base + code + QStringLiteral(".fields");
        // An empty code ends the search untested, so the result may name a file that does not
        // exist. Code "KQ1" tries "KQ1", "KQ" and "K" before that.
        if (code.isEmpty() || QFileInfo::exists(file))
            return file;
        code.chop(1);
    }
}

QStringList ReadFieldsFile(const QString& fileName, int limit)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> raw;
    QStringList lines;
    bool utf8 = true;
    while (!f.atEnd() && raw.size() < limit) {
        // A line longer than the 4096 bound comes back in pieces, and each piece counts towards
        // limit.
        QByteArray line = f.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        QStringDecoder decode(QStringConverter::Utf8);
        lines << QString(decode(line));
        utf8 = utf8 && !decode.hasError();
        raw << line;
    }
    // One encoding for the whole file: a code-page file has "±" as one byte.
    if (!utf8) {
        // The kept bytes are decoded again, since a failed UTF-8 decoding has already lost
        // characters.
        for (qsizetype i = 0; i < raw.size(); ++i)
            lines[i] = AnsiToString(raw[i]);
    }
    return lines;
}

int LeadingCodes(const QStringList& lines)
{
    int n = 0;
    while (n < lines.size() && !lines[n].trimmed().isEmpty())
        ++n;
    return n;
}

bool WriteFieldsFile(const QString& fileName, const QStringList& codes)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (const QString& c : codes)
        text += c.toUtf8() + "\r\n";
    f.write(text);
    // The target is replaced only here, so after a failed write the result is false and the old
    // file stays.
    return f.commit();
}
