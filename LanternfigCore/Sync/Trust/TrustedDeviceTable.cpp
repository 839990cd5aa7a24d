/*
 * Keeps one record per device id in an ordered map and hands out copies, so callers never hold a
 * reference into it. A change to an id without a record does nothing, except for add, which
 * creates one. The map's transparent comparison lets lookups use a string_view without building a
 * string.
 */
#include "Sync/Trust/TrustedDeviceTable.h"

#include <algorithm>

namespace lanternfig {

TrustedDeviceTable::TrustedDeviceTable(std::vector<TrustedDevice> devices) {
    // A pair builds its key before its value, so the id is copied before the record is moved from.
    for (auto& device : devices) devices_.emplace(device.info.id, std::move(device));  // the first of an id wins
}

std::vector<TrustedDevice> TrustedDeviceTable::all() const {
    std::vector<TrustedDevice> list = inStorageOrder();
    // Records paired at the same moment keep their id order, since the list starts out sorted by
    // id.
    std::stable_sort(list.begin(), list.end(),
                     [](const TrustedDevice& a, const TrustedDevice& b) { return a.pairedAt < b.pairedAt; });
    return list;
}

std::vector<TrustedDevice> TrustedDeviceTable::inStorageOrder() const {
    std::vector<TrustedDevice> list;
    list.reserve(devices_.size());
    for (const auto& [id, device] : devices_) list.push_back(device);
    return list;
}

std::optional<TrustedDevice> TrustedDeviceTable::device(std::string_view id) const {
    auto found = devices_.find(id);
    if (found == devices_.end()) return std::nullopt;
    return found->second;
}

void TrustedDeviceTable::add(const DeviceInfo& info, Timestamp at) {
    // Replacing the whole record clears an earlier revocation, so pairing again makes the peer
    // active.
    devices_.insert_or_assign(info.id, TrustedDevice{info, at, std::nullopt, std::nullopt});
}

void TrustedDeviceTable::revoke(std::string_view id, Timestamp at) {
    if (auto found = devices_.find(id); found != devices_.end()) found->second.revokedAt = at;
}

void TrustedDeviceTable::remove(std::string_view id) {
    if (auto found = devices_.find(id); found != devices_.end()) devices_.erase(found);
}

void TrustedDeviceTable::touch(std::string_view id, Timestamp at) {
    if (auto found = devices_.find(id); found != devices_.end()) found->second.lastSeen = at;
}

}  // namespace lanternfig
