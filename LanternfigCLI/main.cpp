// lanternfig: the command-line tool.
#include "Command.h"

int main(int argc, char** argv) { return lanternfig::cli::run(argc, argv); }
