#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

#include "testing/ChildProcess.h"

namespace lanternfig::testing {

// A real python3 -m http.server on an ephemeral loopback port, serving
// `directory` (the whole file system by default), stopped at the end.
struct PythonHttpServer {
    explicit PythonHttpServer(const std::string& directory = "/")
        : process(ChildProcess::start(
              {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", directory},
              {.captureStderr = true})),
          port(readPort(process)) {}

    ChildProcess process;
    std::uint16_t port;

    ~PythonHttpServer() { ::kill(process.pid(), SIGTERM); }

    static std::uint16_t readPort(ChildProcess& process) {
        auto line = process.readLine();
        if (!line || line->find("port ") == std::string::npos) return 0;
        return static_cast<std::uint16_t>(std::stoi(line->substr(line->find("port ") + 5)));
    }
};

}  // namespace lanternfig::testing
