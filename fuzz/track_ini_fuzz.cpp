// libFuzzer target for the track INI beside a map's outline, which a user
// edits by hand: any bytes after the first are the file, read by the track
// map's reader (compiled in without the map window) into the track
// definition and a map view, written back and read again. The first byte
// picks the primary map or another one and the answer to the question about
// a track definition the file keeps. The model carries over from input to
// input, as from map to map, and starts again every kResetEvery inputs.
#include "FuzzSupport.h"

#include "feed/FeedRecords.h"
#include "model/DefaultLap.h"
#include "model/Globals.h"
#include "trackmap/MapGeometry.h"
#include "trackmap/TrackIniFile.h"
#include "trackmap/TrackPoints.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kResetEvery = 256;

class TrackIniFuzz {
public:
    TrackIniFuzz()
    {
        m_app = fuzzsupport::MakeApplication("track_ini_fuzz");
        // In memory when it can be: the file is written twice for every input.
        m_dir = fuzzsupport::MakeFolder(QStringLiteral("track-ini-fuzz"));
    }

    void Reset()
    {
        ResetModelState();
        TrackPoints.clear();
        PitLanePoints.clear();
        GpsSFLongitude = GpsSFLatitude = GpsRotationAdjustment = 0;
        GpsLongitudeScale = GpsLatitudeScale = 111320;
        GpsReferenceIndex = 0;
        CustomTrackRecord.clear();
        m_view = {};
        // The outline must exist for the INI to be written back.
        TrackMapFileName = m_dir->filePath(QStringLiteral("track.trk"));
        QFile outline(TrackMapFileName);
        if (!outline.open(QIODevice::WriteOnly))
            std::abort();
    }

    void Run(QByteArrayView input)
    {
        if (m_inputs++ % kResetEvery == 0)
            Reset();
        const uint8_t pick = input.isEmpty() ? 0 : uint8_t(input.front());
        const QByteArrayView text = input.isEmpty() ? input : input.sliced(1);
        m_view.Primary = (pick & 1) == 0;
        const bool useDefinition = (pick & 2) != 0;

        TTrackIniHost host;
        host.LabelFontName = QStringLiteral("Sans");
        host.LabelFontSize = 9;
        host.MainWindowExists = [] { return true; };
        host.ApplyTrackDefinition = [this](const QString& definition) { m_definitions += definition.size(); };
        host.TimedQuestion = [useDefinition](const QString&, int) { return useDefinition; };

        const QString ini = TrackIniFileName();
        {
            QFile file(ini);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.data(), text.size()) != text.size())
                std::abort();
        }
        ReadTrackIni(m_view, host);
        SaveTrackIni(m_view);
        ReadTrackIni(m_view, host);
    }

private:
    std::unique_ptr<QCoreApplication> m_app;
    std::unique_ptr<QTemporaryDir> m_dir;
    TMapView m_view;
    qsizetype m_definitions = 0;
    int m_inputs = 0;
};

TrackIniFuzz& Fuzz()
{
    static TrackIniFuzz fuzz;
    return fuzz;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz().Run(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
