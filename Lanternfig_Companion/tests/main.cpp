// The Companion's tests: one Qt runner for the whole run (offscreen, no
// session bus or XDG folders of the developer's own), drawing as the program does.
#include "DesktopProgram.h"
#include "testing/QtTestRun.h"

int main(int argc, char** argv) { return lanternfig::testing::runQtTests(argc, argv, lanternfig::DesktopProgram::chooseSoftwareSceneGraph); }
