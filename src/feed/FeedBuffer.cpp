#include "feed/FeedBuffer.h"

#include <algorithm>
#include <cstring>

void TFeedBuffer::dropTaken()
{
    m_data.remove(0, m_head);
    m_putBackBegin = std::max<qsizetype>(0, m_putBackBegin - m_head);
    m_putBackEnd = std::max<qsizetype>(0, m_putBackEnd - m_head);
    m_head = 0;
}

void TFeedBuffer::append(QByteArrayView text)
{
    // Reclaim the text already taken before the buffer grows further.
    if (m_head > 0 && (m_head == m_data.size() || m_head >= m_data.size() / 2))
        dropTaken();
    m_data.append(text);
}

void TFeedBuffer::prepend(QByteArrayView text)
{
    dropTaken();
    m_data.prepend(text.data(), text.size());
    if (m_putBackEnd > m_putBackBegin) {
        m_putBackBegin += text.size();
        m_putBackEnd += text.size();
    }
}

void TFeedBuffer::putBack(QByteArrayView text)
{
    dropTaken();
    m_data.prepend(text.data(), text.size());
    // Text put back earlier and not yet read joins this, which now lies before it.
    m_putBackEnd = m_putBackEnd > m_putBackBegin && m_putBackBegin == 0 ? m_putBackEnd + text.size() : text.size();
    m_putBackBegin = 0;
}

void TFeedBuffer::clear()
{
    m_data.resize(0);
    m_head = 0;
    m_putBackBegin = m_putBackEnd = 0;
}

void TFeedBuffer::consume(qsizetype n)
{
    if (n >= size())
        m_head = m_data.size();
    else if (n > 0)
        m_head += n;
}

qsizetype TFeedBuffer::dropTelemetryLines()
{
    const char* src = data();
    const qsizetype n = size();
    // The text put back, from the read position on, shrinks by the lines dropped in it.
    const qsizetype backEnd = std::max<qsizetype>(0, m_putBackEnd - m_head);
    const qsizetype backBegin = std::clamp<qsizetype>(m_putBackBegin - m_head, 0, backEnd);
    qsizetype keptBegin = backBegin;
    qsizetype keptEnd = backEnd;
    const auto overlap = [](qsizetype from, qsizetype to, qsizetype limit) {
        return std::max<qsizetype>(0, std::min(to, limit) - from);
    };
    QByteArray kept;
    kept.reserve(n);
    qsizetype pos = 0;
    while (pos < n) {
        const void* hit = std::memchr(src + pos, '\n', size_t(n - pos));
        const qsizetype end = hit ? (static_cast<const char*>(hit) - src) + 1 : n;
        bool telemetry = false;
        if (hit) {
            // A complete line whose record is "$P"; an unfinished last line is kept.
            const void* dollar = std::memchr(src + pos, '$', size_t(end - pos));
            if (dollar) {
                const qsizetype d = static_cast<const char*>(dollar) - src;
                telemetry = d + 1 < end && src[d + 1] == 'P';
            }
        }
        if (!telemetry) {
            kept.append(src + pos, end - pos);
        } else {
            keptBegin -= overlap(pos, end, backBegin);
            keptEnd -= overlap(pos, end, backEnd);
        }
        pos = end;
    }
    const qsizetype removed = n - kept.size();
    m_data = std::move(kept);
    m_head = 0;
    m_putBackBegin = keptBegin;
    m_putBackEnd = keptEnd;
    return removed;
}
