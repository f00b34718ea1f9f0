#pragma once
// What the ingest benchmarks share: the generated race's cars entered before
// their entry records are decoded, and a whole log decoded by the processing
// loop in one go.

#include "feed/FeedModel.h"
#include "feed/FeedProcessor.h"
#include "feed/InputThread.h"
#include "feedsim/RaceGenerator.h"

#include <QMutexLocker>

#include <string>

namespace lv::bench {

// What the entry and run records would set until they are decoded too.
inline void EnterGeneratedCars(const lv::feedsim::RaceGenerator& generator, double trackLengthMiles)
{
    LiveSessionInfo.SessionCode = QString::fromStdString(generator.sessionCode());
    LiveSessionInfo.RunType = QStringLiteral("R");
    LiveSessionInfo.TrackLength = trackLengthMiles;
    for (const lv::feedsim::CarTruth& car : generator.truth().cars) {
        const int32_t idx = FindOrAddCompetitor(QString::fromStdString(car.number), -1, true, -1, -1, false);
        LiveCompetitors[idx].ClassName = QString::fromStdString(car.className);
    }
}

// Hands the whole log to the input buffer and runs the loop until it is empty.
inline void DecodeWholeLog(TFeedProcessor& processor, const std::string& text)
{
    {
        QMutexLocker lock(&InputLock);
        InputBuffer.append(QByteArrayView(text.data(), qsizetype(text.size())));
    }
    for (;;) {
        qsizetype waiting = 0;
        {
            QMutexLocker lock(&InputLock);
            waiting = InputBuffer.size();
        }
        if (waiting < 5)
            break;
        processor.ProcessInput();
    }
}

} // namespace lv::bench
