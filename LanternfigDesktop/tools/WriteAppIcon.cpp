// Writes the default theme's app icon as the scalable hicolor icon the
// install step puts in place.
#include <cstdio>
#include <fstream>

#include "AppIcon.h"
#include "Themes/Themes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.svg\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << lanternfig::AppIcon::installedSVG(lanternfig::Themes::defaultTheme()) << '\n';
    return out.good() ? 0 : 1;
}
