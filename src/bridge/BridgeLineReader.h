#pragma once
// A bridge connection's receiving side in line mode: bytes in, complete CR LF
// lines out, as one chunk per read. A line that grows past the limit without
// its CR LF is dropped up to its end (said through `dropped`); nothing else is
// lost.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class TBridgeLineReader {
public:
    static constexpr qsizetype kLineLimit = 16777216;

    explicit TBridgeLineReader(qsizetype limit = kLineLimit) : m_limit(limit) {}

    // The complete lines the bytes finish (each with its CR LF), empty when none.
    QByteArray Take(QByteArrayView bytes);
    void Clear();
    qsizetype Pending() const { return m_pending.size(); }

    std::function<void(qsizetype droppedBytes)> Dropped;

private:
    void appendLines(QByteArray& out, QByteArrayView lines);

    qsizetype m_limit;
    QByteArray m_pending;
    bool m_skipping = false; // dropping an oversized line up to its CR LF
    qsizetype m_skipped = 0;
};
