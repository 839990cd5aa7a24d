// lanternfig: the command-line tool.
#include <cstdio>
#include <cstdlib>

#include "Command.h"

int main(int argc, char** argv) {
    const int status = lanternfig::cli::run(argc, argv);
    // Probes that did not answer in time may still run on their own threads;
    // ending here, without exit handlers and static destructors, never lets
    // them meet a library that is being torn down.
    std::fflush(nullptr);
    std::_Exit(status);
}
