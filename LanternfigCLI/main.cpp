// lanternfig: the command-line tool.
#include "Command.h"
#include "Support/ProcessGuard.h"

int main(int argc, char** argv) {
    lanternfig::ProcessGuard::forbidAttaching();
    return lanternfig::cli::run(argc, argv);
}
