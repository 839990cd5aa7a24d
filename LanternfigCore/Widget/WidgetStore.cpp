#include "Widget/WidgetStore.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "Support/FileReading.h"
#include "Support/FileWriting.h"
#include "Support/SyncCoding.h"
#include "Support/XdgDirectories.h"

namespace lanternfig {

namespace {

// A file that is there but cannot be read (a FIFO, a link to a device, a
// file far too large) is said on stderr, once until the reason changes: the
// widget reads the file at every change of its folder.
void reportUnreadable(const FileError& error) {
    static std::mutex lock;
    static std::string lastReported;
    std::lock_guard guard(lock);
    if (error.what() == lastReported) return;
    lastReported = error.what();
    std::fprintf(stderr, "%s: %s; showing no servers\n", program_invocation_short_name, error.what());
}

std::optional<std::string> currentBytes(const std::filesystem::path& path) {
    try {
        return readFileOrThrow(path, ReadLimit::widgetData);
    } catch (const FileError& error) {
        if (error.error() != ENOENT) reportUnreadable(error);
        return std::nullopt;
    }
}

WidgetData decodeOrEmpty(const std::optional<std::string>& bytes) {
    if (!bytes) return WidgetData::empty();
    try {
        return widgetDataFromJson(SyncCoding::decode(*bytes));
    } catch (const DecodingError&) {
        return WidgetData::empty();
    }
}

}  // namespace

std::optional<WidgetStore> WidgetStore::appGroup() {
    auto folder = XdgDirectories::dataDirectory();
    if (!folder) return std::nullopt;
    return WidgetStore(*folder / fileName);
}

WidgetData WidgetStore::read() const { return decodeOrEmpty(currentBytes(url)); }

bool WidgetStore::write(const WidgetData& data) const {
    std::string bytes;
    try {
        bytes = SyncCoding::encode(toJson(data));
    } catch (const json::EncodingError&) {
        return false;
    }
    auto current = currentBytes(url);
    // Identical bytes settle it without decoding, and also cover dates whose
    // decimal form does not read back to the very same double.
    if (current == bytes) return false;
    if (decodeOrEmpty(current) == data) return false;

    try {
        createDirectories(url.parent_path(), 0700);
    } catch (const FileError&) {
        // The write below fails on its own and reports it.
    }
    try {
        writeFileAtomically(url, bytes, 0600);
        return true;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace lanternfig
