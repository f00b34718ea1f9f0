// Measures the track map's cached layer at 1920 × 1080: a rebuild of the
// layer for a 7,000-point outline with its pit lane, timing-line marks,
// names, temperatures and section labels, and the copy of the layer into
// the back buffer that starts every frame. Prints name<TAB>value<TAB>unit.

#include "model/Globals.h"
#include "platform/ui/ImageView.h"
#include "trackmap/CarTracker.h"
#include "trackmap/TrackPoints.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Draws a synthetic circuit into the global track data and times two calls on a full-size map
// window: RebuildTrackLayer and DrawTrackMap. makeTrack must run before the window is created and
// sized, because the layer is built from those globals. Each call is timed singly and the median
// printed, 25 rebuilds against 500 of the much shorter copies.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void makeTrack(int n)
{
    TrackPoints.clear();
    for (int i = 0; i < n; ++i) {
        // The angle stops one step short of a full turn, so the first point isn't repeated at the
        // end.
        const double t = 2 * std::numbers::pi * i / n;
        // The radius stays between 730 and 1,270; at angle 0 it is 1,070.
        const double r = 1000 * (1 + 0.2 * std::sin(3 * t) + 0.07 * std::cos(5 * t));
        TrackPoints.push_back({double(i), r * std::cos(t), 0.6 * r * std::sin(t), 0, false});
    }
    // Copies the first 600 points, so n must be at least 600.
    PitLanePoints.assign(TrackPoints.begin(), TrackPoints.begin() + 600);
    for (TTrackArray& p : PitLanePoints) {
        p.X *= 0.97;
        p.Y *= 0.97;
    }
    LiveTrackData.TrackLength = n / 1609.344;
    LiveTrackData.TrackLengthMeters = n;
    for (int k = 0; k < 12; ++k) {
        TTimeLine line;
        line.Name = line.TrackLine = QStringLiteral("T%1").arg(k);
        // Lines sit at the start of each twelfth and sections end at its far side: for 7,000, T1
        // and the end of S1 are both at about 583.3.
        line.LapDistance = k * n / 12.0;
        line.Live = true;
        line.TrackTemp = 30 + k;
        line.TrackTempTime = 1;
        LiveTrackData.TimeLines.append(line);
        TSectionData s;
        s.Name = QStringLiteral("S%1").arg(k + 1);
        s.SectionType = QStringLiteral("S");
        s.LapDistance = (k + 1) * n / 12.0;
        s.Length = n / 12.0 / 1609.344;
        LiveTrackData.Sections.append(s);
    }
    LiveTrackData.SectionCount = LiveTrackData.Sections.length();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makeTrack(7000);
    TfrmCarTracker map;
    frmCarTracker = &map;
    map.resize(1920, 1080);
    map.show();
    // Sized to match the pit lane points before FormResize lays out the map.
    map.View.PitScreenPoints.resize(PitLanePoints.size());
    map.FormResize();
    // At another size the timings would not be for 1920 × 1080, so the run stops.
    if (map.TrackLayer.size() != QSize(1920, 1080)) {
        std::fprintf(stderr, "layer is %dx%d\n", map.TrackLayer.width(), map.TrackLayer.height());
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    std::vector<double> rebuild;
    for (int i = 0; i < 25; ++i) {
        const auto t0 = Clock::now();
        map.RebuildTrackLayer();
        rebuild.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::vector<double> copy;
    for (int i = 0; i < 500; ++i) {
        const auto t0 = Clock::now();
        map.DrawTrackMap();
        copy.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("track_layer_rebuild_7000_points\t%.3f\tms\n", median(rebuild));
    std::printf("track_layer_frame_copy\t%.4f\tms\n", median(copy));
    frmCarTracker = nullptr;
    return 0;
}
