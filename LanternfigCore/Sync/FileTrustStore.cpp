/*
 * Keeps the paired devices in a table in memory and mirrors it to a JSON file. The file is read
 * once, at construction; lookups then use the table alone, while add, revoke and remove change it
 * and save it under the same lock.
 */
#include "Sync/FileTrustStore.h"

#include <cerrno>
#include <cstdio>

#include "Support/XdgDirectories.h"
#include "Sync/SyncFiles.h"

namespace lanternfig {

FileTrustStore::FileTrustStore(std::filesystem::path path) : path_(std::move(path)) {
    SyncFiles::ReadResult file = SyncFiles::read(path_);
    // No file yet means an empty table and nothing to keep aside, unlike a file that is there but
    // unusable.
    if (file.outcome == SyncFiles::ReadResult::Outcome::missing) return;
    std::optional<std::vector<TrustedDevice>> devices;
    if (file.outcome == SyncFiles::ReadResult::Outcome::read) devices = TrustFile::parse(file.text);
    if (devices) {
        table_ = TrustedDeviceTable(std::move(*devices));
    } else {
        keepAsideBeforeWrite_ = true;
    }
}

std::optional<std::filesystem::path> FileTrustStore::defaultPath() {
    auto folder = XdgDirectories::dataDirectory();
    if (!folder) return std::nullopt;
    return *folder / fileName;
}

std::vector<TrustedDevice> FileTrustStore::all() {
    std::lock_guard guard(lock_);
    return table_.all();
}

std::optional<TrustedDevice> FileTrustStore::device(std::string_view id) {
    std::lock_guard guard(lock_);
    return table_.device(id);
}

void FileTrustStore::add(const DeviceInfo& info, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.add(info, at);
    save();
}

void FileTrustStore::revoke(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.revoke(id, at);
    save();
}

void FileTrustStore::remove(std::string_view id) {
    std::lock_guard guard(lock_);
    table_.remove(id);
    save();
}

// Not saved here: the change stays in memory until the next add, revoke or remove writes the whole
// table.
void FileTrustStore::touch(std::string_view id, Timestamp at) {
    std::lock_guard guard(lock_);
    table_.touch(id, at);
}

void FileTrustStore::save() {
    // ENOENT means there is nothing left to keep, so the write goes ahead. After another rename
    // failure the flag stays set and the file untouched; the change lives in memory and the next
    // save tries again.
    if (keepAsideBeforeWrite_) {
        std::filesystem::path aside = path_;
        aside += corruptSuffix;
        // Only once the damaged file is safe beside it may the new one replace it.
        if (std::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return;
        keepAsideBeforeWrite_ = false;
    }
    SyncFiles::write(path_, TrustFile::encode(table_.inStorageOrder()));
}

}  // namespace lanternfig
