/*
 * Runs the command on the process's standard streams; a failed flush turns the status into
 * exitFailure, so lost output is reported.
 */
#include <unistd.h>

#include <iostream>

#include "Command.h"

namespace lanternfig::cli {

int run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = run(arguments, Streams{std::cout, std::cerr, &std::cin, ::isatty(STDIN_FILENO) != 0});
    std::cout.flush();
    return std::cout.fail() ? exitFailure : status;
}

}  // namespace lanternfig::cli
