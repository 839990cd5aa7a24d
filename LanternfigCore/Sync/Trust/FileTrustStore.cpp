#include "Sync/Trust/FileTrustStore.h"

#include <cerrno>
#include <cstdio>

#include "Support/XdgDirectories.h"
#include "Sync/Trust/SyncFiles.h"

namespace lanternfig {

FileTrustStore::FileTrustStore(std::filesystem::path path) : FileTrustStore(path, load(path)) {}

FileTrustStore::FileTrustStore(std::filesystem::path path, Loaded loaded)
    : TableTrustStore(std::move(loaded.table)), path_(std::move(path)), keepAsideBeforeWrite_(loaded.damaged) {}

FileTrustStore::Loaded FileTrustStore::load(const std::filesystem::path& path) {
    SyncFiles::removeStaleTemporaries(path);
    SyncFiles::ReadResult file = SyncFiles::read(path);
    if (file.outcome == SyncFiles::ReadResult::Outcome::missing) return {};
    std::optional<std::vector<TrustedDevice>> devices;
    if (file.outcome == SyncFiles::ReadResult::Outcome::read) devices = TrustFile::parse(file.text);
    if (!devices) return {{}, true};
    return {TrustedDeviceTable(std::move(*devices)), false};
}

std::optional<std::filesystem::path> FileTrustStore::defaultPath() {
    auto folder = XdgDirectories::dataDirectory();
    if (!folder) return std::nullopt;
    return *folder / fileName;
}

void FileTrustStore::changed(const TrustedDeviceTable& table) {
    if (keepAsideBeforeWrite_) {
        std::filesystem::path aside = path_;
        aside += corruptSuffix;
        // Only once the damaged file is safe beside it may the new one replace it.
        if (std::rename(path_.c_str(), aside.c_str()) != 0 && errno != ENOENT) return;
        keepAsideBeforeWrite_ = false;
    }
    SyncFiles::write(path_, TrustFile::encode(table.inStorageOrder()));
}

}  // namespace lanternfig
