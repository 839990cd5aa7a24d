#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <optional>
#include <string>

#include "Themes/Theme.h"

// The application's icon in a theme's colours, drawn from the core's icon
// SVG: the 1024-unit picture keeps a margin of 100/1024 of the image on
// every side, as desktop icons of rounded squares do.
namespace lanternfig::AppIcon {

// Below this many pixels the icon drops its fine detail (gill lines,
// sparkles), which would only turn to noise.
inline constexpr int smallBelow = 64;

// `svg` drawn into a `pixels` × `pixels` image with the margin; nothing when
// the text is not an SVG the renderer can read.
std::optional<QImage> render(const QByteArray& svg, int pixels);

// The theme's icon at `pixels` × `pixels`.
std::optional<QImage> make(const Theme& theme, int pixels);

// An icon that draws itself anew at every size the desktop asks for (tray,
// task bar, window decorations), so it is crisp at every scale factor.
QIcon icon(const Theme& theme);

// The SVG document installed as the hicolor icon: the same picture with the
// margin built into its view box.
std::string installedSVG(const Theme& theme);

}  // namespace lanternfig::AppIcon
