// lanternfig: the command-line tool.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "list") == 0) {
        std::puts("No servers are listening.");
        return 0;
    }
    std::fprintf(stderr, "usage: lanternfig list\n");
    return 2;
}
