#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Support/JsonCoding.h"

namespace lanternfig {

// What became of a document handed to a backend.
enum class SaveResult {
    saved,
    // Not kept now (a full disk, a folder that cannot be written); said by
    // the backend. The same document may be handed again later.
    keptInMemory,
    // Never to be kept as it is: it could not be read back (too large); said
    // by the backend. The change that made it is to be undone.
    refused,
};

// Where the settings live between launches: one JSON object, read at launch
// and stored whole after every change. Keys the store does not decode are
// kept as they were, so a value this version cannot read survives until that
// setting is written again.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    // The stored object; an empty object when nothing usable is stored.
    virtual Json load() = 0;
    // Keeps `document` (an object). Never throws: a backend that cannot keep
    // it says so its own way.
    virtual SaveResult save(const Json& document) = 0;

    // After someone else may have changed what is stored: the new object when
    // it really changed and can be read, else nothing (an unreadable change
    // is the backend's to report).
    virtual std::optional<Json> reload() { return std::nullopt; }
    // The file to watch for such changes, when there is one.
    virtual std::optional<std::filesystem::path> watchedFile() const { return std::nullopt; }
    // Why the last document was refused, as a sentence for the person whose
    // change it held.
    virtual std::string refusal() const { return {}; }
};

// Settings that live only as long as the object: for tests, and what the
// application falls back to when no configuration folder can be found.
class MemorySettingsBackend final : public SettingsBackend {
public:
    MemorySettingsBackend() = default;
    explicit MemorySettingsBackend(Json document) : document_(std::move(document)) {}

    Json load() override { return document_.is_object() ? document_ : Json::object(); }
    SaveResult save(const Json& document) override {
        document_ = document;
        ++saveCount_;
        return SaveResult::saved;
    }

    const Json& document() const { return document_; }
    int saveCount() const { return saveCount_; }

private:
    Json document_ = Json::object();
    int saveCount_ = 0;
};

}  // namespace lanternfig
