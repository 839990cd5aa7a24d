#pragma once

namespace lanternfig {

// Screen geometry in global screen points with y growing upwards: a rectangle's
// origin is its bottom-left corner. Window-system code converts at its edge.
struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}

    constexpr double minX() const { return origin.x; }
    constexpr double maxX() const { return origin.x + size.width; }
    constexpr double minY() const { return origin.y; }
    constexpr double maxY() const { return origin.y + size.height; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    constexpr double area() const { return size.width * size.height; }

    // The area shared with `other`; rectangles that only touch share none.
    double overlapArea(const Rect& other) const;

    bool operator==(const Rect&) const = default;
};

}  // namespace lanternfig
