#include "Support/JsonFile.h"

#include <cerrno>
#include <cstdio>

#include "Support/FileWriting.h"
#include "Support/JsonParsing.h"

namespace lanternfig {

namespace fs = std::filesystem;

JsonFile::JsonFile(fs::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

fs::path JsonFile::corruptPath() const {
    fs::path aside = path_;
    aside += ".corrupt";
    return aside;
}

void JsonFile::report(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

JsonFile::Loaded JsonFile::read() {
    try {
        return {Outcome::read, readFileOrThrow(path_, limit_)};
    } catch (const FileError& error) {
        if (error.error() == ENOENT) return {Outcome::missing, {}};
        markDamaged(error.what());
        return {Outcome::damaged, {}};
    }
}

Json JsonFile::readObject() {
    Loaded loaded = read();
    if (loaded.outcome != Outcome::read) return Json::object();
    try {
        Json value = json::parse(loaded.text);
        if (value.is_object()) return value;
        markDamaged("not a JSON object");
    } catch (const DecodingError& error) {
        markDamaged(error.what());
    }
    return Json::object();
}

void JsonFile::markDamaged(const std::string& reason) {
    damaged_ = true;
    if (damageReported_) return;
    damageReported_ = true;
    report(path_.string() + " cannot be read (" + reason + "); using the defaults, and keeping it as " +
           corruptPath().string() + " before it is next written");
}

bool JsonFile::write(std::string_view bytes) {
    try {
        if (damaged_) {
            // Only once the damaged file is safe beside it may a new one replace it.
            if (std::rename(path_.c_str(), corruptPath().c_str()) != 0 && errno != ENOENT) {
                throw FileError("rename", path_, errno);
            }
            damaged_ = false;
        }
        createDirectories(path_.parent_path(), 0700);
        writeFileAtomically(path_, bytes, 0600);
        writeFailureReported_ = false;
        return true;
    } catch (const FileError& error) {
        if (!writeFailureReported_) {
            writeFailureReported_ = true;
            report(std::string(error.what()) + ": changes to " + path_.filename().string() +
                   " are kept in memory only");
        }
        return false;
    }
}

bool JsonFile::writeObject(const Json& object) {
    std::string bytes;
    try {
        bytes = object.dump() + "\n";
    } catch (const Json::exception& error) {
        report(path_.string() + " not written: " + error.what());
        return false;
    }
    return write(bytes);
}

void JsonFile::removeStaleTemporaries() const {
    const std::string prefix = "." + path_.filename().string() + ".";
    constexpr std::size_t suffixLength = 6;  // mkostemp's XXXXXX
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path_.parent_path(), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + suffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
            entry.is_regular_file(error)) {
            fs::remove(entry.path(), error);
        }
    }
}

}  // namespace lanternfig
