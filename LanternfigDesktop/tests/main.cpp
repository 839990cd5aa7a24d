// The desktop layer's tests: one Qt runner for the whole run (offscreen, no
// session bus or XDG folders of the developer's own); the style's QML module
// is linked in.
#include "testing/QtTestRun.h"

int main(int argc, char** argv) { return lanternfig::testing::runQtTests(argc, argv); }
