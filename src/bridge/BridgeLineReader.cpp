#include "bridge/BridgeLineReader.h"

namespace {
constexpr QByteArrayView kCrLf("\r\n");
}

void TBridgeLineReader::appendLines(QByteArray& out, QByteArrayView lines)
{
    // A line that came whole in one read may be over the limit as well.
    if (lines.size() <= m_limit + 2) {
        out.append(lines);
        return;
    }
    qsizetype at = 0;
    while (at < lines.size()) {
        const qsizetype end = lines.indexOf(kCrLf, at) + 2;
        if (end - at - 2 > m_limit) {
            if (Dropped)
                Dropped(end - at);
        } else {
            out.append(lines.sliced(at, end - at));
        }
        at = end;
    }
}

QByteArray TBridgeLineReader::Take(QByteArrayView bytes)
{
    QByteArray out;
    while (!bytes.isEmpty()) {
        if (m_skipping) {
            // The CR LF that ends the dropped line may straddle two reads.
            qsizetype next = -1; // where the bytes after that CR LF begin
            if (m_pending == "\r" && bytes.startsWith('\n')) {
                next = 1;
            } else {
                const qsizetype i = bytes.indexOf(kCrLf);
                if (i >= 0)
                    next = i + 2;
            }
            if (next < 0) {
                m_skipped += bytes.size();
                m_pending = bytes.endsWith('\r') ? QByteArray("\r") : QByteArray();
                return out;
            }
            m_skipped += next;
            m_skipping = false;
            m_pending.clear();
            if (Dropped)
                Dropped(m_skipped);
            m_skipped = 0;
            bytes = bytes.sliced(next);
            continue;
        }
        // Only the new bytes (and a CR just before them) can complete a line.
        const qsizetype from = std::max<qsizetype>(0, m_pending.size() - 1);
        m_pending.append(bytes);
        bytes = {};
        const qsizetype tail = QByteArrayView(m_pending).sliced(from).lastIndexOf(kCrLf);
        if (tail >= 0) {
            const qsizetype end = from + tail + 2;
            appendLines(out, QByteArrayView(m_pending).first(end));
            m_pending.remove(0, end);
        }
        if (m_pending.size() > m_limit) {
            // The line in hand is over the limit: it goes, up to its CR LF.
            m_skipping = true;
            m_skipped = m_pending.size();
            m_pending = m_pending.endsWith('\r') ? QByteArray("\r") : QByteArray();
            if (m_skipped > 0 && m_pending == "\r")
                --m_skipped;
        }
    }
    return out;
}

void TBridgeLineReader::Clear()
{
    m_pending.clear();
    m_skipping = false;
    m_skipped = 0;
}
