#include "Sync/Trust/LibsecretStore.h"

#include <mutex>
#include <optional>

#include "Sync/Trust/GLibHandles.h"

namespace lanternfig {
namespace {

const SecretSchema* keyringSchema() {
    static const SecretSchema schema = {
        .name = LibsecretStore::schemaName,
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

// libsecret's shared service proxy is not meant for calls from several
// threads at once; every keyring call of this process goes through here.
std::mutex keyringLock;

// The table points into `service` and `account`; it must not outlive them.
GHashTableHandle itemAttributes(const std::string& service, const std::string& account) {
    GHashTableHandle attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attributes;
}

struct Search {
    GObjectHandle<SecretService> service;
    GObjectListHandle items;
    std::optional<KeyringFailure> failure;
};

KeyringFailure failureOf(const char* call, const GError* error, KeyringProblem otherwise) {
    return {LibsecretStore::problemOf(error, otherwise), describeGError(call, error)};
}

// Every item of the account, locked ones included, with the secrets of the
// unlocked ones loaded. Never unlocks (that could prompt).
Search findItems(const std::string& serviceName, const std::string& account) {
    Search search;
    GError* raw = nullptr;
    search.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    if (!search.service) {
        GErrorHandle error(raw);
        // No proxy at all: nothing answers for the service (or there is no bus).
        search.failure = failureOf("secret_service_get_sync", error.get(), KeyringProblem::noService);
        return search;
    }
    GHashTableHandle attributes = itemAttributes(serviceName, account);
    search.items.reset(secret_service_search_sync(
        search.service.get(), keyringSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw));
    GErrorHandle error(raw);
    if (error) search.failure = failureOf("secret_service_search_sync", error.get(), KeyringProblem::refused);
    return search;
}

SecretLookup failed(KeyringFailure failure) {
    SecretStore::setLastFailure(failure);
    return SecretLookup::unavailable(std::move(failure));
}

bool writeFailed(KeyringFailure failure) {
    SecretStore::setLastFailure(std::move(failure));
    return false;
}

KeyringFailure lockedHolding(const std::string& account) {
    return {KeyringProblem::locked, "the keyring holding \"" + account + "\" is locked"};
}

}  // namespace

KeyringProblem LibsecretStore::problemOf(const GError* error, KeyringProblem otherwise) {
    if (!error) return otherwise;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return KeyringProblem::locked;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            return KeyringProblem::noService;
        default:
            break;
        }
    }
    return otherwise;
}

SecretLookup LibsecretStore::lookup(std::string_view accountView) {
    std::string account(accountView);
    std::lock_guard guard(keyringLock);
    Search search = findItems(service_, account);
    if (search.failure) return failed(*search.failure);

    // The Locked property a proxy reports can be stale (a keyring locked
    // after the item was listed), so an item counts as readable only once its
    // secret is actually in hand; one that will not give it makes the whole
    // look-up unavailable, never "not found".
    std::optional<KeyringFailure> refusal;
    for (GList* node = search.items.get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        SecretValueHandle value(secret_item_get_secret(item));
        if (!value) {
            GError* raw = nullptr;
            if (!secret_item_get_locked(item) && secret_item_load_secret_sync(item, nullptr, &raw)) {
                value.reset(secret_item_get_secret(item));
            }
            GErrorHandle error(raw);
            if (!value) {
                refusal = error ? failureOf("secret_item_load_secret_sync", error.get(), KeyringProblem::refused)
                                : lockedHolding(account);
                continue;
            }
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return SecretLookup::found(SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(bytes), length)));
    }
    if (refusal) return failed(*refusal);
    return SecretLookup::notFound();
}

bool LibsecretStore::write(ByteView bytes, std::string_view accountView) {
    std::string account(accountView);
    std::lock_guard guard(keyringLock);
    Search search = findItems(service_, account);
    if (search.failure) return writeFailed(*search.failure);

    SecretValueHandle value(
        secret_value_new(reinterpret_cast<const gchar*>(bytes.data()), static_cast<gssize>(bytes.size()),
                         "application/octet-stream"));
    GError* raw = nullptr;
    // An item that exists keeps its place and attributes; only its data changes.
    bool sawLocked = false;
    for (GList* node = search.items.get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, &raw)) {
            GErrorHandle error(raw);
            return writeFailed(failureOf("secret_item_set_secret_sync", error.get(), KeyringProblem::refused));
        }
        return true;
    }
    // A locked copy may be the real one: writing a second item beside it
    // would shadow it once the keyring is unlocked.
    if (sawLocked) return writeFailed(lockedHolding(account));

    GObjectHandle<SecretCollection> collection(secret_collection_for_alias_sync(
        search.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    if (!collection) {
        GErrorHandle error(raw);
        return writeFailed(error ? failureOf("secret_collection_for_alias_sync", error.get(), KeyringProblem::refused)
                                 : KeyringFailure{KeyringProblem::noDefaultCollection,
                                                  "the keyring has no default collection"});
    }
    if (secret_collection_get_locked(collection.get())) {
        return writeFailed({KeyringProblem::locked, "the default keyring is locked"});
    }

    GHashTableHandle attributes = itemAttributes(service_, account);
    std::string label = "Lanternfig sync: " + account;
    GObjectHandle<SecretItem> created(secret_item_create_sync(collection.get(), keyringSchema(), attributes.get(),
                                                              label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE,
                                                              nullptr, &raw));
    if (!created) {
        GErrorHandle error(raw);
        return writeFailed(failureOf("secret_item_create_sync", error.get(), KeyringProblem::refused));
    }
    return true;
}

void LibsecretStore::remove(std::string_view accountView) {
    std::string account(accountView);
    std::lock_guard guard(keyringLock);
    Search search = findItems(service_, account);
    for (GList* node = search.items.get(); node; node = node->next) {
        GError* raw = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw);
        GErrorHandle ignored(raw);
    }
}

}  // namespace lanternfig
