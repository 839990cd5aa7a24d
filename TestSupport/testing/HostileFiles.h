#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace lanternfig::testing {

// What a same-user attacker (or an accident) can put where a program expects
// one of its files: each must be refused quickly, never hang or swell the
// reader, and give the reader's defaults.
struct HostileFile {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
};

// `oversize` is a byte count above the reader's size limit.
inline std::vector<HostileFile> hostileFiles(std::size_t oversize) {
    namespace fs = std::filesystem;
    auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    return {
        {"a FIFO without a writer",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             ::mkfifo(p.c_str(), 0600);
         }},
        {"a link to /dev/zero",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("/dev/zero", p);
         }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        // Opening it, or asking whether it exists, fails with ELOOP.
        {"a link that leads back to itself",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink(p.filename(), p);
         }},
        {"more bytes than the limit", [=](const fs::path& p) { write(p, std::string(oversize, '[')); }},
        // Valid JSON, 200 KB: copying or writing it recursively overflows the stack.
        {"an object nested 100,000 levels deep",
         [=](const fs::path& p) {
             std::string text;
             for (int i = 0; i < 100'000; ++i) text += "{\"a\":";
             text += "1";
             text += std::string(100'000, '}');
             write(p, text);
         }},
        {"an array nested 100,000 levels deep",
         [=](const fs::path& p) { write(p, std::string(100'000, '[') + std::string(100'000, ']')); }},
    };
}

}  // namespace lanternfig::testing
