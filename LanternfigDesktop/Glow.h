#pragma once

#include <QColor>
#include <QImage>

// Soft glows drawn by the CPU, so a mark or a symbol looks the same with
// every scene-graph backend, the offscreen one included.
namespace lanternfig::Glow {

// The glow of a shape: the shape's alpha blurred by about `radius` pixels
// (a shadow radius is about two standard deviations) and filled with
// `colour`, whose own alpha scales the result. Same size as `shape`.
QImage around(const QImage& shape, const QColor& colour, double radius);

}  // namespace lanternfig::Glow
