/*
 * Writes the icon as one string, appended strictly in painting order, since later SVG elements
 * cover earlier ones. make checks the palette, writes the gradients and clip path through
 * definitions, then the background, the mushroom group and finally the sparkles. Shapes refer to
 * the definitions by id, as in url(#cp), so an id must be changed in both places. The palette
 * sizes are checked once in make, and the helpers index the vectors relying on that.
 */
#include "Themes/IconSVG.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string_view>

namespace lanternfig::IconSVG {
namespace {

// "%.2f" without the locale: a German locale must not turn the decimal point
// into a comma inside an SVG attribute.
std::string fixed2(double value) {
    // to_chars writes no terminating null, so the string is built up to the returned end. 100
    // becomes "100.00".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// Colours are always six digits; translucency goes in opacity attributes.
std::string colour(const RGBA& c) { return c.hex().substr(0, 7); }

// Collects the SVG text; each method returns the writer so that calls can be chained. Text goes in
// as given, without escaping, so values must not contain quotes, ampersands or angle brackets.
struct Writer {
    std::string out;

    Writer& raw(std::string_view text) {
        out += text;
        return *this;
    }
    // An attribute: one space, name, and the value in double quotes.
    Writer& attr(std::string_view name, std::string_view value) {
        out += ' ';
        out += name;
        out += "=\"";
        out += value;
        out += '"';
        return *this;
    }
    // Writes a complete element. An empty opacity leaves the attribute out, which SVG reads as
    // fully opaque.
    Writer& stop(std::string_view offset, std::string_view stopColour, std::string_view opacity = {}) {
        raw("<stop").attr("offset", offset).attr("stop-color", stopColour);
        if (!opacity.empty()) attr("stop-opacity", opacity);
        return raw("/>");
    }
    // Leaves the tag open so the caller can add attributes; the caller must close it with
    // raw("/>"). circle works the same way.
    Writer& ellipse(std::string_view cx, std::string_view cy, std::string_view rx, std::string_view ry) {
        return raw("<ellipse").attr("cx", cx).attr("cy", cy).attr("rx", rx).attr("ry", ry);
    }
    Writer& circle(std::string_view cx, std::string_view cy, std::string_view r) {
        return raw("<circle").attr("cx", cx).attr("cy", cy).attr("r", r);
    }
};

// Gradient coordinates here are fractions of the painted shape's bounding box, the SVG default, so
// ".5" is the middle of whatever uses the gradient.
void definitions(Writer& w, const IconPalette& p) {
    w.raw("<defs>");
    w.raw("<linearGradient").attr("id", "bg").attr("x1", "0").attr("y1", "0").attr("x2", "0").attr("y2", "1").raw(">");
    w.stop("0", colour(p.bg[0])).stop("1", colour(p.bg[1])).raw("</linearGradient>");

    w.raw("<radialGradient").attr("id", "aura").attr("cx", ".5").attr("cy", ".62").attr("r", ".5").raw(">");
    // Both stops use the same colour and only the opacity falls, so the aura fades out without
    // shifting towards another hue.
    w.stop("0", colour(p.glow), ".38").stop("1", colour(p.glow), "0").raw("</radialGradient>");

    w.raw("<linearGradient").attr("id", "cp").attr("x1", ".2").attr("y1", "0").attr("x2", ".8").attr("y2", "1");
    w.raw(">").stop("0", colour(p.cap[0])).stop(".5", colour(p.cap[1])).stop("1", colour(p.cap[2]));
    w.raw("</linearGradient>");

    w.raw("<radialGradient").attr("id", "gl").attr("cx", ".5").attr("cy", ".5").attr("r", ".5").raw(">");
    w.stop("0", colour(p.gill[0])).stop(".35", colour(p.gill[1])).stop(".92", colour(p.gill[2])).stop("1", "#fff");
    w.raw("</radialGradient>");

    w.raw("<linearGradient").attr("id", "st").attr("x1", "0").attr("y1", "0").attr("x2", "1").attr("y2", "0").raw(">");
    // The darkest stem colour sits at both edges and the lightest at 0.35, which makes the flat
    // path look round and lit from the left.
    w.stop("0", colour(p.stem[2])).stop(".35", colour(p.stem[0])).stop(".7", colour(p.stem[1]));
    w.stop("1", colour(p.stem[2])).raw("</linearGradient>");

    w.raw("<radialGradient").attr("id", "hl").attr("cx", ".38").attr("cy", ".18").attr("r", ".75").raw(">");
    w.stop("0", "#fff", ".55").stop(".6", "#fff", ".05").stop("1", "#fff", "0").raw("</radialGradient>");

    w.raw("<radialGradient").attr("id", "sh").attr("cx", ".5").attr("cy", ".5").attr("r", ".5").raw(">");
    w.stop("0", "#000", ".55").stop("1", "#000", "0").raw("</radialGradient>");

    // The same ellipse as the gill disc and its rim in make; the three must change together or the
    // clipping no longer follows the edge.
    w.raw("<clipPath").attr("id", "disc").raw(">").ellipse("100", "112", "84", "27").raw("/></clipPath>");
    w.raw("</defs>");
}

void gillLines(Writer& w, const IconPalette& p) {
    const std::string ink = colour(p.ink);
    for (int i = 0; i < 72; ++i) {
        // Dividing by 72.0 keeps the fraction; integer division would give 0 for every line. The
        // lines lie 5 degrees apart before flattening, so i = 18 is a quarter turn.
        double angle = i / 72.0 * 2 * std::numbers::pi;
        bool even = i % 2 == 0;
        // Lines start alternately at a fifth and about half of the radius and
        // end just inside the rim (0.97 of it).
        double k = even ? 0.2 : 0.52;
        w.raw("<line")
            .attr("x1", fixed2(100 + 84 * k * std::cos(angle)))
            .attr("y1", fixed2(112 + 27 * k * std::sin(angle)))
            .attr("x2", fixed2(100 + 81.48 * std::cos(angle)))
            .attr("y2", fixed2(112 + 26.19 * std::sin(angle)))
            .attr("stroke", ink)
            .attr("stroke-opacity", even ? "0.55" : "0.38")
            .attr("stroke-width", even ? "1.7" : "1.3")
            .attr("stroke-linecap", "round")
            .raw("/>");
    }
}

// A four-pointed star with its tips on the axes and its waist at 0.26 of the radius.
void star(Writer& w, std::string_view fill, double x, double y, double r) {
    // The points go clockwise from the top tip, tips and waist points in turn. For centre (32, 48)
    // and radius 9, f is 2.34: the path starts at (32, 39) and goes on to (34.34, 45.66).
    const double f = 0.26 * r;
    const double points[8][2] = {{x, y - r}, {x + f, y - f}, {x + r, y}, {x + f, y + f},
                                 {x, y + r}, {x - f, y + f}, {x - r, y}, {x - f, y - f}};
    std::string d = "M";
    for (int i = 0; i < 8; ++i) {
        if (i > 0) d += 'L';
        d += fixed2(points[i][0]) + ' ' + fixed2(points[i][1]);
    }
    d += 'Z';
    w.raw("<path").attr("d", d).attr("fill", fill).raw("/>");
}

// Drawn inside the mushroom group, so these coordinates move with the cap.
void capHighlights(Writer& w) {
    w.raw("<path").attr("d", "M22 92C30 62 58 42 100 42").attr("fill", "none").attr("stroke", "#fff");
    w.attr("stroke-opacity", ".35").attr("stroke-width", "3").attr("stroke-linecap", "round").raw("/>");
    w.ellipse("62", "62", "12", "4.5").attr("fill", "#fff").attr("opacity", ".22");
    // The rotation is given the ellipse's own centre, so it tilts in place; without the centre it
    // would swing round the origin.
    w.attr("transform", "rotate(-24 62 62)").raw("/>");
    w.ellipse("128", "56", "7", "2.8").attr("fill", "#fff").attr("opacity", ".16");
    w.attr("transform", "rotate(14 128 56)").raw("/>");
    w.circle("148", "82", "3").attr("fill", "#000").attr("opacity", ".1").raw("/>");
    w.circle("52", "90", "2.6").attr("fill", "#000").attr("opacity", ".1").raw("/>");
}

void sparkles(Writer& w, const IconPalette& p) {
    const std::string spore = colour(p.spore);
    const std::string accent = colour(p.accent);
    star(w, spore, 32, 48, 9);
    star(w, accent, 172, 44, 6);
    star(w, "#fff", 26, 150, 3.2);
    star(w, spore, 176, 148, 5);
    w.circle("46", "172", "2").attr("fill", accent).attr("opacity", ".7").raw("/>");
    w.circle("160", "176", "1.6").attr("fill", "#fff").attr("opacity", ".6").raw("/>");
    w.circle("18", "96", "1.5").attr("fill", spore).attr("opacity", ".7").raw("/>");
}

}  // namespace

std::string make(const IconPalette& p, bool small) {
    // Every palette the themes build has these sizes; anything shorter is a
    // programming error, refused rather than read past its end.
    if (p.bg.size() < 2 || p.cap.size() < 3 || p.gill.size() < 3 || p.stem.size() < 3) {
        throw std::invalid_argument("IconSVG::make: palette has " + std::to_string(p.bg.size()) + " bg, " +
                                    std::to_string(p.cap.size()) + " cap, " + std::to_string(p.gill.size()) +
                                    " gill and " + std::to_string(p.stem.size()) +
                                    " stem colours; needs 2, 3, 3 and 3");
    }
    Writer w;
    // Only spares reallocations; the string can still grow past it.
    w.out.reserve(small ? 4096 : 16384);
    w.raw("<svg").attr("xmlns", "http://www.w3.org/2000/svg").attr("viewBox", "0 0 200 200");
    w.attr("width", "1024").attr("height", "1024").raw(">");
    definitions(w, p);

    w.raw("<rect").attr("width", "200").attr("height", "200").attr("rx", "46").attr("fill", "url(#bg)").raw("/>");
    w.raw("<rect").attr("width", "200").attr("height", "200").attr("rx", "46").attr("fill", "url(#aura)").raw("/>");
    // Inset by 0.75, half the stroke width, so the whole 1.5 wide stroke stays within the square:
    // 0.75 + 198.5 + 0.75 = 200. The corner radius shrinks to match.
    w.raw("<rect").attr("x", ".75").attr("y", ".75").attr("width", "198.5").attr("height", "198.5").attr("rx", "45.3");
    // colour drops the alpha, so it has to be written separately as the stroke's opacity.
    w.attr("fill", "none").attr("stroke", colour(p.edge)).attr("stroke-opacity", fixed2(p.edge.a));
    w.attr("stroke-width", "1.5").raw("/>");

    // Transforms apply from right to left: the small icon is scaled by 1.1 about (100, 100) and
    // ends 2 units higher, so the cap's left edge moves from x = 14 to 5.4. The large one only
    // moves up by 4.
    w.raw("<g").attr("transform", small ? "translate(100 98) scale(1.1) translate(-100 -100)" : "translate(0 -4)");
    w.raw(">");
    // One outline for both fills, so the highlight covers exactly the cap.
    constexpr std::string_view capOutline = "M14 112C14 64 50 34 100 34s86 30 86 78Z";
    w.raw("<path").attr("d", capOutline).attr("fill", "url(#cp)").raw("/>");
    w.raw("<path").attr("d", capOutline).attr("fill", "url(#hl)").raw("/>");
    if (!small) capHighlights(w);

    // Slightly larger than the gill disc drawn over it, so a thin band shows as the rim.
    w.ellipse("100", "112", "86", "29.5").attr("fill", colour(p.gill[2])).attr("opacity", ".9").raw("/>");
    w.ellipse("100", "112", "84", "27").attr("fill", "url(#gl)").raw("/>");
    w.raw("<g").attr("clip-path", "url(#disc)").raw(">");
    if (!small) gillLines(w, p);
    // The stroke is centred on the clip edge, so only its inner half shows: 1.5 units of 3, or 3.5
    // of 7 in the small icon.
    w.ellipse("100", "112", "84", "27").attr("fill", "none").attr("stroke", "#fff");
    w.attr("stroke-opacity", small ? ".7" : ".5").attr("stroke-width", small ? "7" : "3").raw("/>");
    w.raw("</g>");

    // The shadow comes before the stem, which then covers its middle.
    w.ellipse("100", "118", "34", "12").attr("fill", "url(#sh)").raw("/>");
    w.raw("<path").attr("d", "M82 114c1 24-3 40-12 62 18 9 42 9 60 0-9-22-13-38-12-62Z").attr("fill", "url(#st)");
    w.raw("/>");
    if (!small) {
        w.raw("<path").attr("d", "M92 120c-1 18-1 34-6 52M108 120c1 18 1 34 6 52").attr("stroke", colour(p.stem[2]));
        w.attr("stroke-opacity", ".35").attr("stroke-width", "1.6").attr("fill", "none");
        w.attr("stroke-linecap", "round").raw("/>");
    }
    // Closes the top of the stem: 19 to each side of x = 100, just past the stem's own 18.
    w.ellipse("100", "114.5", "19", "6.4").attr("fill", colour(p.stem[1])).raw("/>");
    w.ellipse("100", "114", "19", "6.4").attr("fill", "none").attr("stroke", "#fff").attr("stroke-opacity", ".6");
    w.attr("stroke-width", "1.4").raw("/>");
    w.ellipse("100", "176", "30", "4.5").attr("fill", colour(p.spore)).attr("opacity", ".5").raw("/>");
    w.raw("</g>");

    // Written after the group is closed, so the sparkles keep plain view box positions and lie on
    // top.
    if (!small) sparkles(w, p);
    w.raw("</svg>");
    // A member of a local is not moved implicitly on return; without std::move the whole text
    // would be copied.
    return std::move(w.out);
}

}  // namespace lanternfig::IconSVG
