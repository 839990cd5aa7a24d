// The desktop layer's tests: one Qt runner for the whole run (offscreen, no
// session bus or XDG folders of the developer's own), the style's QML types
// registered for the components' tests.
#include "StyleTypes.h"
#include "testing/QtTestRun.h"

int main(int argc, char** argv) {
    return lanternfig::testing::runQtTests(argc, argv, [] { lanternfig::StyleTypes::registerTypes(); });
}
