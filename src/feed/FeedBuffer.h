#pragma once
// The 8-bit text that waits for the decoder. Taking text off the front only
// moves a read position, so framing a large burst costs no copying; the space
// is reclaimed when text is appended or the buffer is emptied. A view taken of
// the text stays valid until the next append, prepend or clear.

#include <QByteArray>
#include <QByteArrayView>

class TFeedBuffer {
public:
    qsizetype size() const { return m_data.size() - m_head; }
    bool isEmpty() const { return size() == 0; }
    const char* data() const { return m_data.constData() + m_head; }
    QByteArrayView view() const { return QByteArrayView(data(), size()); }
    QByteArray toByteArray() const { return QByteArray(data(), size()); }

    void append(QByteArrayView text);
    // Puts text before everything that waits: it is read next.
    void prepend(QByteArrayView text);
    // The same for records the program reads again (a map load's track
    // records): no text the feed sent, so the decoder counts none of it as
    // received and lets none of it start another session.
    void putBack(QByteArrayView text);
    // Whether the text read next was put back.
    bool readingPutBack() const { return m_head >= m_putBackBegin && m_head < m_putBackEnd; }
    void clear();
    // Drops n characters from the front.
    void consume(qsizetype n);
    // The read position, to give back text taken since (valid until the next
    // append or clear).
    qsizetype mark() const { return m_head; }
    void rewind(qsizetype mark) { m_head = mark; }
    // The text taken off the front since the mark (valid as the mark is).
    QByteArrayView takenSince(qsizetype mark) const
    {
        return QByteArrayView(m_data.constData() + mark, m_head - mark);
    }

    // Removes every telemetry ("$P") line and keeps all others in order;
    // returns the number of characters removed.
    qsizetype dropTelemetryLines();

private:
    // Drops the text before the read position.
    void dropTaken();

    QByteArray m_data;
    qsizetype m_head = 0;
    // Where the text put back lies in m_data (empty when begin == end).
    qsizetype m_putBackBegin = 0;
    qsizetype m_putBackEnd = 0;
};
