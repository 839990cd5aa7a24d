/*
 * Compares names by their composed form but keeps the spelling first given. A spelling that is not
 * composed also has an entry in a second map, so insert, erase and clear must change both
 * containers together.
 */
#include "Monitoring/ProcessNameSet.h"

#include <algorithm>

#include "Support/UnicodeText.h"

namespace lanternfig {

ProcessNameSet::ProcessNameSet(std::initializer_list<std::string> names) {
    for (const auto& name : names) insert(name);
}

const std::string* ProcessNameSet::find(std::string_view name) const {
    const std::string composed = unicode::nfc(name);
    if (auto kept = spellings_.find(composed); kept != spellings_.end()) return &*kept;
    if (auto kept = uncomposed_.find(composed); kept != uncomposed_.end()) return &kept->second;
    return nullptr;
}

bool ProcessNameSet::insert(std::string name) {
    if (find(name)) return false;
    std::string composed = unicode::nfc(name);
    // The map takes a copy of the name, so this has to come before the next line moves it away.
    if (composed != name) uncomposed_.emplace(std::move(composed), name);
    spellings_.insert(std::move(name));
    return true;
}

std::size_t ProcessNameSet::erase(std::string_view name) {
    const std::string composed = unicode::nfc(name);
    if (spellings_.erase(composed) > 0) return 1;
    auto kept = uncomposed_.find(composed);
    if (kept == uncomposed_.end()) return 0;
    // The set goes first: the spelling to remove is read from the map entry, which the next line
    // destroys.
    spellings_.erase(kept->second);
    uncomposed_.erase(kept);
    return 1;
}

void ProcessNameSet::clear() {
    spellings_.clear();
    uncomposed_.clear();
}

bool ProcessNameSet::contains(std::string_view name) const { return find(name) != nullptr; }

bool ProcessNameSet::operator==(const ProcessNameSet& other) const {
    if (size() != other.size()) return false;
    if (spellings_ == other.spellings_) return true;
    // One direction is enough: the sizes match and neither set holds two equivalent names.
    return std::all_of(begin(), end(), [&](const std::string& name) { return other.contains(name); });
}

}  // namespace lanternfig
