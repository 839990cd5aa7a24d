// Colour and theme costs on the paths views take while they are built: the
// contrast search (stop overlay, widget, settings swatches), a custom theme
// lookup (every read of a "custom:" id), and the app icon's SVG text.
// Run: build/bin/bench-themes (or `make bench`). Each label names the target.
#include <benchmark/benchmark.h>

#include <vector>

#include "Themes/IconSVG.h"
#include "Themes/Themes.h"

namespace {

using namespace lanternfig;

void contrastSearchWorstCase(benchmark::State& state) {
    // Unreachable against mid grey: every one of the 281 evaluations runs.
    const std::vector<RGBA> backgrounds(5, RGBA(0.5, 0.5, 0.5, 1));
    const RGBA colour(0.4, 0.45, 0.5, 1);
    for (auto _ : state) benchmark::DoNotOptimize(colour.ensuringContrast(21, backgrounds));
    state.SetLabel("target < 100 us");
}
BENCHMARK(contrastSearchWorstCase)->Unit(benchmark::kMicrosecond);

void customThemeLookup(benchmark::State& state) {
    int hue = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Themes::theme("custom:" + std::to_string(hue)));
        hue = (hue + 1) % 360;
    }
    state.SetLabel("target < 1 ms");
}
BENCHMARK(customThemeLookup)->Unit(benchmark::kMicrosecond);

void builtInThemeLookup(benchmark::State& state) {
    Themes::all();
    for (auto _ : state) benchmark::DoNotOptimize(Themes::theme("mono"));
    state.SetLabel("target < 10 us");
}
BENCHMARK(builtInThemeLookup)->Unit(benchmark::kMicrosecond);

void appIconText(benchmark::State& state) {
    const IconPalette& palette = Themes::defaultTheme().icon;
    for (auto _ : state) benchmark::DoNotOptimize(IconSVG::make(palette, state.range(0) != 0));
    state.SetLabel("target < 1 ms");
}
BENCHMARK(appIconText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
