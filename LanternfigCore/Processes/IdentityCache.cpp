/*
 * Answers each scan with the identities of the listening processes, reusing an earlier one while a
 * fresh stat record and the socket set still agree with it. A scan first groups the listeners by
 * pid, then drops entries whose pid owns nothing, then checks or rereads each remaining owner. The
 * entries, the count of open stat files and the statistics share one mutex.
 */
#include "Processes/IdentityCache.h"

#include <algorithm>

namespace lanternfig {

IdentityCache::Reads IdentityCache::liveReads() {
    return Reads{ProcessInspector::stat, ProcessInspector::inspect};
}

IdentityCache::IdentityCache(Reads reads) : reads_(std::move(reads)) {}

IdentityCache& IdentityCache::shared() {
    // Never destroyed: scans on other threads may still run while the process exits.
    static IdentityCache* instance = new IdentityCache;
    return *instance;
}

IdentityCache::Statistics IdentityCache::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

bool IdentityCache::stillHolds(const Entry& entry, const std::optional<ProcFiles::Stat>& record,
                               const Sockets& sockets, Timestamp now) const {
    if (!record || record->isZombie() || record->isExiting()) return false;
    if (record->startTicks != entry.record.startTicks || record->name != entry.record.name) return false;
    if (sockets != entry.sockets) return false;
    // A clock that went back says nothing about the age: read again.
    const double age = now - entry.readAt;
    // The age counts from the last whole read and reuse does not renew it: an identity read at 100
    // is kept at 129 and read whole again at 130.
    return age >= 0 && age < rereadAfter;
}

std::optional<ProcFiles::Stat> IdentityCache::recordOf(std::int32_t pid, const Entry& entry) const {
    return entry.recordFile ? reads_.recordAgain(entry.recordFile.get()) : reads_.record(pid);
}

void IdentityCache::erase(std::unordered_map<std::int32_t, Entry>::iterator entry) {
    // The count must drop while the entry still exists, or the limit on open stat files would be
    // reached too early.
    if (entry->second.recordFile) --openRecords_;
    entries_.erase(entry);
}

std::unordered_map<std::int32_t, std::shared_ptr<const ProcessIdentity>> IdentityCache::identities(
    const std::vector<RawListener>& listeners, Timestamp now) {
    std::unordered_map<std::int32_t, Sockets> owners;
    for (const auto& listener : listeners) {
        if (listener.pid <= 0) continue;  // no holder could be seen: nothing to read
        auto& sockets = owners[listener.pid];
        for (const auto& address : listener.addresses) sockets.emplace_back(listener.port, address);
        // A listener without addresses still records its port, so a change of port alters the set.
        if (listener.addresses.empty()) sockets.emplace_back(listener.port, std::string());
    }
    // The sets are compared as vectors, so without sorting a mere change in listener order would
    // force a whole read.
    for (auto& [pid, sockets] : owners) std::sort(sockets.begin(), sockets.end());

    // Held through the reads below as well, so a second scan waits until this one has finished.
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        // Taken before the erase, which invalidates the iterator to the erased entry.
        auto next = std::next(entry);
        if (!owners.contains(entry->first)) erase(entry);
        entry = next;
    }

    std::unordered_map<std::int32_t, std::shared_ptr<const ProcessIdentity>> result;
    result.reserve(owners.size());
    for (auto& [pid, sockets] : owners) {
        auto found = entries_.find(pid);
        if (found != entries_.end()) {
            if (stillHolds(found->second, recordOf(pid, found->second), sockets, now)) {
                ++statistics_.kept;
                result.emplace(pid, found->second.identity);
                continue;
            }
            erase(found);
        }

        ++statistics_.wholeReads;
        ProcessInspector::Inspected read = reads_.whole(pid);
        if (!read.identity) {
            // The pid keeps a key with a null identity and no entry is stored, so the next scan
            // tries the whole read again.
            result.emplace(pid, nullptr);
            continue;
        }
        auto identity = std::make_shared<const ProcessIdentity>(std::move(*read.identity));
        result.emplace(pid, identity);
        const auto& record = read.record;
        // Only what a later stat record can vouch for is kept.
        if (record && !record->isZombie() && !record->isExiting() && !identity->restricted) {
            UniqueFd recordFile;
            // At the limit the entry is stored without a file, and recordOf then reads its record
            // by pid.
            if (openRecords_ < maximumOpenRecords) recordFile = std::move(read.recordFile);
            if (recordFile) ++openRecords_;
            entries_.emplace(pid, Entry{*record, identity, std::move(sockets), now, std::move(recordFile)});
        }
    }
    return result;
}

}  // namespace lanternfig
