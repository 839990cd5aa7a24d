/*
 * Loads the paired devices once, at construction, and writes the whole table back whenever the
 * base class reports a change. Lookups are thus served from memory, not from the file.
 */
#include "Sync/Trust/FileTrustStore.h"

#include "Support/XdgDirectories.h"

namespace lanternfig {

FileTrustStore::FileTrustStore(std::filesystem::path path) : FileTrustStore(JsonFile(std::move(path)), 0) {}

// The base is initialised before file_, so load works on the parameter and any damage it marks
// moves along into file_. The unnamed int merely sets this overload apart.
FileTrustStore::FileTrustStore(JsonFile file, int)
    : TableTrustStore(load(file)), file_(std::move(file)) {}

TrustedDeviceTable FileTrustStore::load(JsonFile& file) {
    file.removeStaleTemporaries();
    JsonFile::Loaded loaded = file.read();
    if (loaded.outcome != JsonFile::Outcome::read) return {};
    auto devices = TrustFile::parse(loaded.text);
    if (!devices) {
        file.markDamaged("not a list of trusted devices");
        return {};
    }
    return TrustedDeviceTable(std::move(*devices));
}

std::optional<std::filesystem::path> FileTrustStore::defaultPath() {
    auto folder = XdgDirectories::dataDirectory();
    if (!folder) return std::nullopt;
    return *folder / fileName;
}

void FileTrustStore::changed(const TrustedDeviceTable& table) {
    // A failed write is reported by the file; the pairing holds in memory.
    file_.write(TrustFile::encode(table.inStorageOrder()));
}

}  // namespace lanternfig
