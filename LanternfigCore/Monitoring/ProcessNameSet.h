#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace lanternfig {

// Whole process names in which canonically equivalent spellings are one name
// ("é" composed, or "e" and a combining accent): the first spelling given is
// the one kept and listed; asking for, or removing, any equivalent spelling
// finds it. Letter case matters. Every operation costs the logarithm of the
// count, so tens of thousands of names never slow a look-up per server.
class ProcessNameSet {
public:
    using const_iterator = std::set<std::string>::const_iterator;
    using iterator = const_iterator;
    using value_type = std::string;

    ProcessNameSet() = default;
    ProcessNameSet(std::initializer_list<std::string> names);

    // False when an equivalent name is in the set already.
    bool insert(std::string name);
    // Removes the name equivalent to `name`; how many went (0 or 1).
    std::size_t erase(std::string_view name);
    void clear();
    bool contains(std::string_view name) const;

    bool empty() const { return spellings_.empty(); }
    std::size_t size() const { return spellings_.size(); }
    // The spellings kept, in byte order.
    const std::set<std::string>& spellings() const { return spellings_; }
    const_iterator begin() const { return spellings_.begin(); }
    const_iterator end() const { return spellings_.end(); }

    // Equal when each name of one has an equivalent in the other.
    bool operator==(const ProcessNameSet& other) const;

private:
    // The spelling kept for an equivalent name, when one is there.
    const std::string* find(std::string_view name) const;

    std::set<std::string> spellings_;
    // For each spelling kept that is not composed (NFC): its composed form.
    // Composed spellings are their own key in `spellings_`.
    std::map<std::string, std::string, std::less<>> uncomposed_;
};

}  // namespace lanternfig
