/*
 * Checks the SVG text that IconSVG::make builds from a palette, in its full and small forms, first
 * as a string and then as a picture. The string tests count elements, compare computed coordinates
 * and blank out colours to compare structure alone. The rendering test writes both forms to a
 * temporary folder, runs xmllint and rsvg-convert on them, and samples the alpha of the resulting
 * PNG through libpng. Both programs must be found on the PATH.
 */
#include "Themes/IconSVG.h"

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Themes/Themes.h"

// POSIX leaves this declaration to the program; run() passes it on so that children inherit the
// environment.
extern char** environ;

namespace lanternfig {
namespace {

namespace fs = std::filesystem;

// Counts matches that do not overlap, since the search resumes behind each one: "aa" is found once
// in "aaa". The needle must not be empty, or the search would never advance.
std::size_t countOf(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

// The `d` of every path that draws a sparkle star: the only paths made of lines.
std::vector<std::string> starPaths(const std::string& svg) {
    std::vector<std::string> stars;
    const std::string_view open = "<path d=\"";
    for (auto at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        auto start = at + open.size();
        std::string d = svg.substr(start, svg.find('"', start) - start);
        if (d.find('L') != std::string::npos) stars.push_back(d);
    }
    return stars;
}

// Every "#" colour with its hex digits replaced, so documents can be compared
// for structure alone.
std::string withoutColours(std::string svg) {
    // Writing the bound as a sum avoids the wrap-around that size() - 7 would give on short text.
    // Digits are replaced one for one, so the length stays the same. A reference such as "#disc"
    // becomes "#xisc", which does no harm because both compared documents change alike.
    for (std::size_t i = 0; i + 7 <= svg.size(); ++i) {
        if (svg[i] != '#') continue;
        for (std::size_t j = i + 1; j < svg.size() && std::isxdigit(static_cast<unsigned char>(svg[j])); ++j) {
            svg[j] = 'x';
        }
    }
    return svg;
}

// Gives ink, spore and edge an alpha below one, so a test can tell which of them reaches the
// document.
IconPalette translucentPalette(double edgeAlpha) {
    IconPalette p = Themes::forest().icon;
    p.ink = p.ink.withAlpha(0.5);
    p.spore = RGBA(0.1, 0.2, 0.3, 0.25);
    p.edge = p.edge.withAlpha(edgeAlpha);
    return p;
}

TEST(IconSVG, FullAndSmallDocuments) {
    struct Case {
        bool small;
        // Lines stand five degrees apart, so 72 of them make the full turn of 360.
        std::size_t lines, stars;
        const char* transform;
        const char* rim;
    } cases[] = {
        {false, 72, 4, "<g transform=\"translate(0 -4)\">", "stroke-opacity=\".5\" stroke-width=\"3\"/>"},
        {true, 0, 0, "<g transform=\"translate(100 98) scale(1.1) translate(-100 -100)\">",
         "stroke-opacity=\".7\" stroke-width=\"7\"/>"},
    };
    const IconPalette& palette = Themes::defaultTheme().icon;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.small ? "small" : "full");
        const std::string svg = IconSVG::make(palette, c.small);
        EXPECT_TRUE(svg.starts_with(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\" width=\"1024\" height=\"1024\">"
            "<defs><linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
            "<stop offset=\"0\" stop-color=\"#14163A\"/><stop offset=\"1\" stop-color=\"#080918\"/>"))
            << svg.substr(0, 300);
        EXPECT_TRUE(svg.ends_with("</svg>"));
        EXPECT_EQ(svg.find('\n'), std::string::npos);
        EXPECT_EQ(countOf(svg, "<line "), c.lines);
        EXPECT_EQ(starPaths(svg).size(), c.stars);
        EXPECT_NE(svg.find(c.transform), std::string::npos);
        EXPECT_NE(svg.find(c.rim), std::string::npos);
        // All definitions are written in both forms.
        EXPECT_EQ(countOf(svg, "<stop "), 20u);
        EXPECT_NE(svg.find("<clipPath id=\"disc\"><ellipse cx=\"100\" cy=\"112\" rx=\"84\" ry=\"27\"/></clipPath>"),
                  std::string::npos);
        // Comparing two truth values checks both that the full form has this rotation and that the
        // small form lacks it.
        EXPECT_EQ(svg.find("rotate(-24 62 62)") != std::string::npos, !c.small);
        // "</g>" does not contain "<g", so opening and closing tags are counted separately.
        EXPECT_EQ(countOf(svg, "<g"), countOf(svg, "</g>"));
    }
}

TEST(IconSVG, ComputedShapesAndColours) {
    const IconPalette p = translucentPalette(0.4);
    // The expected line ends follow from the disc's ellipse, with centre (100, 112) and radii 84
    // and 27. The first line runs from 100 + 0.2 * 84 = 116.80 to 100 + 0.97 * 84 = 181.48. The
    // second starts at 0.52 of the radius: x is 100 + 0.52 * 84 * cos 5° = 143.51 and y is 112 +
    // 0.52 * 27 * sin 5° = 113.22.
    const std::string svg = IconSVG::make(p, false);
    // With an alpha of 0.5, hex() appends two alpha digits; the first seven characters are "#" and
    // the colour alone.
    const std::string ink = p.ink.hex().substr(0, 7);
    EXPECT_EQ(ink.size(), 7u);

    // The first line runs from a fifth of the radius to just inside the rim;
    // the second starts at about half the radius, five degrees on.
    EXPECT_NE(svg.find("<line x1=\"116.80\" y1=\"112.00\" x2=\"181.48\" y2=\"112.00\" stroke=\"" + ink +
                       "\" stroke-opacity=\"0.55\" stroke-width=\"1.7\" stroke-linecap=\"round\"/>"
                       "<line x1=\"143.51\" y1=\"113.22\" x2=\"181.17\" y2=\"114.28\" stroke=\"" + ink +
                       "\" stroke-opacity=\"0.38\" stroke-width=\"1.3\" stroke-linecap=\"round\"/>"),
              std::string::npos);
    // Lines a half turn apart mirror each other about the centre.
    EXPECT_NE(svg.find("<line x1=\"83.20\" y1=\"112.00\" x2=\"18.52\" y2=\"112.00\""), std::string::npos);

    const auto stars = starPaths(svg);
    // The first star has its centre at (32, 48) and tips 9 away; its inner corners are offset by
    // 0.26 * 9 = 2.34 on both axes.
    ASSERT_EQ(stars.size(), 4u);
    EXPECT_EQ(stars[0], "M32.00 39.00L34.34 45.66L41.00 48.00L34.34 50.34L32.00 57.00L29.66 50.34L23.00 48.00"
                        "L29.66 45.66Z");
    // Same shape with centre (26, 150) and tips 3.2 away: 150 - 3.2 = 146.80, and 0.26 * 3.2 gives
    // the 0.83.
    EXPECT_TRUE(stars[2].starts_with("M26.00 146.80L26.83 149.17")) << stars[2];
    EXPECT_NE(svg.find(stars[0] + "\" fill=\"#1A334D\"/>"), std::string::npos);  // spore, alpha dropped

    // Translucent palette colours still print six digits; only the edge's
    // alpha is written, as the outline's opacity.
    EXPECT_NE(svg.find("stroke=\"" + p.edge.hex().substr(0, 7) + "\" stroke-opacity=\"0.40\" stroke-width=\"1.5\""),
              std::string::npos);
    // Looks at attribute values that begin with "#". The subtraction leaves out the opening quote
    // and the "#": for "#14163A" the closing quote is 8 past `at`, which gives 6 digits.
    for (std::size_t at = svg.find("\"#"); at != std::string::npos; at = svg.find("\"#", at + 1)) {
        std::size_t end = svg.find('"', at + 1);
        std::size_t digits = end - at - 2;
        EXPECT_TRUE(digits == 6 || digits == 3) << svg.substr(at, end - at + 1);
    }

    // Different colours and edge alphas change no structure and no length.
    const IconPalette other = translucentPalette(0.73);
    IconPalette recoloured = Themes::sporeViolet().icon;
    // The edge's alpha is printed as a number, which withoutColours leaves alone, so it must equal
    // the 0.4 in `p` for the texts to match.
    recoloured.edge = recoloured.edge.withAlpha(0.4);
    EXPECT_EQ(IconSVG::make(other, false).size(), svg.size());
    EXPECT_EQ(withoutColours(IconSVG::make(recoloured, false)), withoutColours(svg));
    EXPECT_EQ(withoutColours(IconSVG::make(recoloured, true)), withoutColours(IconSVG::make(p, true)));

    // Short colour lists are refused instead of read past their end; extra
    // entries are ignored.
    for (auto list : {&IconPalette::bg, &IconPalette::cap, &IconPalette::gill, &IconPalette::stem}) {
        // Each round shortens a fresh copy in one list only, so the exception can be due to that
        // list alone.
        IconPalette shortPalette = p;
        (shortPalette.*list).pop_back();
        EXPECT_THROW(IconSVG::make(shortPalette, true), std::invalid_argument);
        IconPalette longPalette = p;
        (longPalette.*list).push_back(RGBA(1, 0, 0, 1));
        EXPECT_EQ(IconSVG::make(longPalette, false), svg);
    }
}

// Runs a program without a shell and returns its exit status, or -1 if it could not be started or
// waited for, or was ended by a signal. `args` must name at least the program. The pointers in
// argv borrow from `args`, and the list has to end with a null.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    // Pixels lie row by row, four bytes each, with alpha last: (512, 4) in a picture 1024 wide is
    // byte (4 * 1024 + 512) * 4 + 3 = 18435. The coordinates are not checked.
    unsigned alpha(unsigned x, unsigned y) const { return rgba[(y * width + x) * 4 + 3]; }
};

std::optional<Image> readPNG(const fs::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    // The format must be set between the two reads, because PNG_IMAGE_SIZE and the conversion in
    // the second depend on it. A stride of 0 there means rows without padding.
    png.format = PNG_FORMAT_RGBA;
    Image image{png.width, png.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(png))};
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return std::nullopt;
    return image;
}

class IconSVGRendering : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("lanternfig-icon-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // GoogleTest calls this even after a failed ASSERT in the test body, so the folder does not
    // stay behind.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(IconSVGRendering, ValidXmlThatRendersOnATransparentCorner) {
    const IconPalette& palette = Themes::defaultTheme().icon;
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small" : "full");
        const fs::path svgPath = dir_ / (small ? "small.svg" : "full.svg");
        const fs::path pngPath = dir_ / (small ? "small.png" : "full.png");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the programs below read it.
        std::ofstream(svgPath) << IconSVG::make(palette, small);

        EXPECT_EQ(run({"xmllint", "--noout", svgPath}), 0);
        // A failure here has to stop the test, since what follows needs the PNG; the XML check
        // above may fail and let it go on.
        ASSERT_EQ(run({"rsvg-convert", "--width", "1024", "--height", "1024", "--output", pngPath, svgPath}), 0);
        const auto image = readPNG(pngPath);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 1024u);
        ASSERT_EQ(image->height, 1024u);
        EXPECT_EQ(image->alpha(0, 0), 0u);  // outside the rounded square
        EXPECT_EQ(image->alpha(1023, 1023), 0u);
        // One unit of the 200-unit view box is 1024 / 200 = 5.12 pixels, so this is its centre,
        // (100, 100), and row 4 below lies less than one unit from the top.
        EXPECT_EQ(image->alpha(512, 512), 255u);
        EXPECT_EQ(image->alpha(512, 4), 255u);  // the straight top edge is filled

        if (!small) {
            // Lies outside dir_, so the picture outlives TearDown; overwriting lets a repeated run
            // replace the earlier copy instead of throwing.
            const fs::path artifacts = fs::path(LANTERNFIG_BIN_DIR).parent_path() / "artifacts";
            fs::create_directories(artifacts);
            fs::copy_file(pngPath, artifacts / "app-icon.png", fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace lanternfig
