#pragma once
// A large file of feed-log-like lines with varying numbers, so that deflating
// it takes about as long as deflating a real log of that size.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <random>

namespace lvtest {

// Writes at least `bytes` of such lines to `path`; false when it cannot.
inline bool WriteLogLikeFile(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937 random(7);
    QByteArray chunk;
    while (f.size() < bytes) {
        chunk.clear();
        for (int i = 0; i < 4096; ++i)
            chunk += "$G," + QByteArray::number(random() % 100) + ",\"" + QByteArray::number(random()) + "\","
                + QByteArray::number(random() % 50000) + ",\"12:" + QByteArray::number(random() % 60) + ".123\"\r\n";
        if (f.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

} // namespace lvtest
