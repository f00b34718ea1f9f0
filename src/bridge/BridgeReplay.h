#pragma once
// Reading a bridge log back for a replay: its lines one by one as the bridge
// sent them. The window's replay pump and the replay fuzz target share it.

#include <QByteArray>

#include <functional>
#include <optional>

class QIODevice;

// The next line of the log that is not empty, without its line end; nothing at
// the end of the file. A line longer than limit is skipped to its end and its
// size handed to skipped.
std::optional<QByteArray> NextBridgeReplayLine(QIODevice& log, qsizetype limit,
                                               const std::function<void(qint64 skippedBytes)>& skipped);

// A verbose bridge log puts "yyyy-mm-dd h:nn:ss.zzz  - " before a received chunk:
// the stamp and its " - " go, whatever the hour's width.
QByteArray BridgeReplayLineWithoutStamp(const QByteArray& line);
