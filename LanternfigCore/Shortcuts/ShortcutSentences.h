#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

// The sentences the shortcuts answer with, the same on the command line and
// over D-Bus.
namespace lanternfig::ShortcutSentences {

// "Yes, something is listening on port 3000." or "No, port 3000 is free."
std::string inUse(std::int64_t port, bool used);
// "Copied http://localhost:3000"
std::string copied(const std::string& text);
// "Stop Vite on port 5173?", then one space and the warnings joined by spaces.
std::string stopPrompt(const Server& server, std::int64_t port, const std::vector<std::string>& warnings);
// "Stopped Vite (pid 4121). Port 5173 is free.": the server named as the question named it.
std::string stopped(const Server& server);
// "Vite ignored the request and is still running. Use Lanternfig to force-stop it."
std::string stillRunning(const Server& server);
// "Lanternfig won't stop that: " and the policy's reason.
std::string wontStop(const std::string& reason);

}  // namespace lanternfig::ShortcutSentences
