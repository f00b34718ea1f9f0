/*
 * Reads a bridge log forward for a replay, passing over empty and overlong lines, and separately
 * strips the time stamp from a line already read.
 */
#include "bridge/BridgeReplay.h"

#include <QIODevice>

std::optional<QByteArray> NextBridgeReplayLine(QIODevice& log, qsizetype limit,
                                               const std::function<void(qint64 skippedBytes)>& skipped)
{
    QByteArray line;
    // Empty lines go without a pause.
    while (line.isEmpty()) {
        if (log.atEnd())
            return std::nullopt;
        line = log.readLine(limit + 3);
        // A last line with no line end is still accepted, because the log is then at its end.
        if (!line.endsWith('\n') && !log.atEnd()) {
            // Longer than a bridge line may be: skipped to its end and said.
            qint64 size = line.size();
            for (;;) {
                const QByteArray more = log.readLine(1 << 20);
                size += more.size();
                if (more.isEmpty() || more.endsWith('\n'))
                    break;
            }
            if (skipped)
                skipped(size);
            line.clear();
            continue;
        }
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
    }
    return line;
}

QByteArray BridgeReplayLineWithoutStamp(const QByteArray& line)
{
    const qsizetype year = line.indexOf("202");
    // Up to three bytes may precede the year; a "202" further in counts as content and the line
    // stays whole.
    if (year < 0 || year > 3)
        return line;
    const qsizetype dash = line.indexOf(" - ");
    if (dash >= 0 && dash <= 40)
        return line.mid(dash + 3);
    return line.mid(26);
}
