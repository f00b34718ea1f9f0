/*
 * Writes a made-up map of a track into a folder as three text files: the course outline, the pit
 * lane and a short description. outline() turns the curve from shape() into one point per metre of
 * the lap, so a point's index is also its distance from the start, and writeTrackMap() shifts some
 * of those points sideways to get the pit lane. The first file that cannot be written ends the
 * work, and earlier ones stay.
 */
#include "feedsim/MapWriter.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cmath>
#include <numbers>
#include <vector>

namespace lv::feedsim {

namespace {

struct Pt
{
    double x = 0;
    double y = 0;
};

// A made-up road course: a wobbly closed curve, clockwise seen from above.
Pt shape(double t)
{
    // The radius stays between 0.7 and 1.3, so the curve never runs through the centre, and the
    // whole multiples of t close it after 2 pi.
    const double r = 1.0 + 0.22 * std::sin(3 * t) + 0.08 * std::cos(2 * t);
    return {r * std::cos(-t) * 1.4, r * std::sin(-t)};
}

// The curve resampled at every metre of a lap of lengthM metres, starting at t = 0.
std::vector<Pt> outline(double lengthM)
{
    constexpr int fine = 20000;
    std::vector<Pt> dense(fine + 1);
    std::vector<double> along(fine + 1, 0.0);
    for (int i = 0; i <= fine; ++i) {
        dense[static_cast<size_t>(i)] = shape(2 * std::numbers::pi * i / fine);
        if (i > 0) {
            const Pt &a = dense[static_cast<size_t>(i - 1)];
            const Pt &b = dense[static_cast<size_t>(i)];
            along[static_cast<size_t>(i)] = along[static_cast<size_t>(i - 1)] + std::hypot(b.x - a.x, b.y - a.y);
        }
    }
    const double scale = lengthM / along.back();
    const int n = static_cast<int>(std::lround(lengthM));
    std::vector<Pt> points(static_cast<size_t>(n));
    size_t j = 1;
    for (int i = 0; i < n; ++i) {
        const double want = i / scale;
        // The wanted distance only grows, so j never has to go back. f is then the share of the
        // segment covered: 2.5 between 2 and 3 gives 0.5.
        while (j < along.size() - 1 && along[j] < want)
            ++j;
        const double span = along[j] - along[j - 1];
        const double f = span > 0 ? (want - along[j - 1]) / span : 0;
        const Pt &a = dense[j - 1];
        const Pt &b = dense[j];
        points[static_cast<size_t>(i)] = {(a.x + f * (b.x - a.x)) * scale, (a.y + f * (b.y - a.y)) * scale};
    }
    return points;
}

bool writeLines(const QString &file, const QStringList &lines, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QTextStream out(&f);
    for (const QString &line : lines)
        out << line << '\n';
    // The text has to reach the file before its error state is read, or a failed write could go
    // unnoticed.
    out.flush();
    return f.error() == QFileDevice::NoError;
}

QString num(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

bool writeTrackMap(const TrackLayout &track, const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder");
        return false;
    }
    const QDir dir(folder);
    const std::vector<Pt> points = outline(track.lengthM);
    const int n = static_cast<int>(points.size());
    QStringList lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines << QStringLiteral("%1,%2,%3,%4").arg(i).arg(i).arg(num(points[static_cast<size_t>(i)].x), num(points[static_cast<size_t>(i)].y));
    if (!writeLines(dir.filePath(QStringLiteral("map.csv")), lines, error))
        return false;

    // The pit lane runs 25 m inside the outline from pit in, over the control line, to pit out.
    const double pitIn = track.pitInLine >= 0 ? track.lines[static_cast<size_t>(track.pitInLine)].distanceM : track.lengthM - 200;
    const double pitOut = track.pitOutLine >= 0 ? track.lines[static_cast<size_t>(track.pitOutLine)].distanceM : 200;
    const int from = static_cast<int>(std::lround(pitIn));
    // From pit in to the end of the lap, plus the way on to pit out. A 4000 m lap without pit
    // lines gives 4000 - 3800 + 200 = 400 m, hence 401 points.
    const int length = static_cast<int>(std::lround(track.lengthM - pitIn + pitOut));
    QStringList pit;
    // With fewer than three points the two neighbours would not be distinct, and with none the
    // modulo would divide by zero; the pit file is then left empty.
    for (int k = 0; k <= length && n > 2; ++k) {
        const int i = (from + k) % n;
        const Pt &a = points[static_cast<size_t>((i + n - 1) % n)];
        const Pt &b = points[static_cast<size_t>((i + 1) % n)];
        // The neighbours give the direction of travel, and (dy, -dx) is that direction turned
        // right: heading along +x moves the point 25 m towards -y.
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double d = std::hypot(dx, dy);
        // Clockwise course: the inside lies to the right of the direction of travel.
        const double ox = d > 0 ? dy / d * 25 : 0;
        const double oy = d > 0 ? -dx / d * 25 : 0;
        const Pt &p = points[static_cast<size_t>(i)];
        pit << QStringLiteral("%1,%2,%3,%4").arg(k).arg(k).arg(num(p.x + ox), num(p.y + oy));
    }
    if (!writeLines(dir.filePath(QStringLiteral("map_Pit.csv")), pit, error))
        return false;

    const QString sf = track.lines.empty() ? QStringLiteral("SF") : QString::fromStdString(track.lines[static_cast<size_t>(track.controlLine)].name);
    const QString sfp = track.pitControlLine >= 0 ? QString::fromStdString(track.lines[static_cast<size_t>(track.pitControlLine)].name)
                                                  : QStringLiteral("SFP");
    // The length is given in miles here, while the points of both CSV files are in metres.
    const QStringList ini = {
        QStringLiteral("[Track]"),
        QStringLiteral("Name=") + QString::fromStdString(track.name),
        QStringLiteral("ControlLine=") + sf,
        QStringLiteral("PitControlLine=") + sfp,
        QStringLiteral("Length=") + QString::number(track.lengthMiles, 'f', 3),
    };
    return writeLines(dir.filePath(QStringLiteral("map.ini")), ini, error);
}

} // namespace lv::feedsim
