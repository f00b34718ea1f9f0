#include "feed/FeedBuffer.h"

#include <cstring>

void TFeedBuffer::append(QByteArrayView text)
{
    if (m_head > 0 && (m_head == m_data.size() || m_head >= m_data.size() / 2)) {
        // Reclaim the text already taken before the buffer grows further.
        m_data.remove(0, m_head);
        m_head = 0;
    }
    m_data.append(text);
}

void TFeedBuffer::prepend(QByteArrayView text)
{
    m_data.remove(0, m_head);
    m_data.prepend(text.data(), text.size());
    m_head = 0;
}

void TFeedBuffer::clear()
{
    m_data.resize(0);
    m_head = 0;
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
        if (!telemetry)
            kept.append(src + pos, end - pos);
        pos = end;
    }
    const qsizetype removed = n - kept.size();
    m_data = std::move(kept);
    m_head = 0;
    return removed;
}
