// The application's tests: one Qt runner for the whole run (offscreen, no
// session bus or XDG folders of the developer's own), drawing as the program does.
#include "Settings/SettingsWriterChild.h"
#include "DesktopProgram.h"
#include "testing/QtTestRun.h"

int main(int argc, char** argv) {
    // A helper role of this program for the crash tests, before anything of Qt starts.
    if (argc == 3 && lanternfig::SettingsWriterChild::flag == argv[1]) {
        return lanternfig::SettingsWriterChild::run(argv[2]);
    }
    return lanternfig::testing::runQtTests(argc, argv, lanternfig::DesktopProgram::chooseSoftwareSceneGraph);
}
