#pragma once
// Point rotation for the track map and the analysis charts.

#include <QPoint>

// Rotation of (x, y) about (cx, cy) by angle radians, rounded to whole pixels;
// on a screen whose y axis points down a positive angle turns counter-clockwise.
QPoint RotatePoint(int x, int y, int cx, int cy, double angle);
QPoint RotatePointAbout(QPoint point, QPoint centre, double angle);
