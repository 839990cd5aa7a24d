#pragma once

#include <glib-object.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace lanternfig {

// Owners of the GLib and libsecret objects the keyring code makes.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorHandle = std::unique_ptr<GError, GErrorFree>;

struct GHashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using GHashTableHandle = std::unique_ptr<GHashTable, GHashTableUnref>;

// A list of GObjects, each unreferenced with the list.
struct GObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectListHandle = std::unique_ptr<GList, GObjectListFree>;

// libsecret keeps secret values in non-pageable memory and wipes them on release.
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValueHandle = std::unique_ptr<SecretValue, SecretValueUnref>;

// "CALL: MESSAGE" of a GError, or "CALL failed" without one.
inline std::string describeGError(const char* call, const GError* error) {
    std::string text(call);
    if (error && error->message) return text + ": " + error->message;
    return text + " failed";
}

}  // namespace lanternfig
