#include "ai/key_store.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <variant>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/log.h"
#include "platform/paths.h"

namespace quorvex::ai {
namespace fs = std::filesystem;
namespace {

using Loaded = tl::expected<std::optional<std::string>, std::string>;
using Done = tl::expected<void, std::string>;
using Placed = tl::expected<KeyPlace, std::string>;

// The key file holds one key; anything longer is not one and reads as no key.
constexpr std::uint64_t key_file_cap = 4096;
constexpr const char* keyring_label = "Quorvex OpenAI API key";

std::string system_text(int error) {
    return std::generic_category().message(error);
}

// ---- the file ---------------------------------------------------------------------------------

Loaded file_load(const fs::path& file) {
    auto bytes = read_whole_file(file, key_file_cap);
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    const FileReadError& e = bytes.error();
    switch (e.kind) {
        case FileReadError::Kind::Open:
            if (e.error == ENOENT) return std::nullopt;
            return tl::unexpected(system_text(e.error));
        case FileReadError::Kind::TooLarge:
            return std::nullopt;
        case FileReadError::Kind::Folder:
            return tl::unexpected(system_text(EISDIR));
        case FileReadError::Kind::NotRegular:
            return tl::unexpected(file.string() + " is not a regular file");
        case FileReadError::Kind::Read:
            return tl::unexpected(system_text(e.error));
    }
    return tl::unexpected(system_text(EIO));
}

Done file_save(const fs::path& file, std::string_view secret) {
    // Created 0600 and renamed into place: the key is never readable by others, not even for a
    // moment, and a failed write leaves the earlier file whole.
    auto written = write_file_atomic(file, secret, OnExisting::Replace, 0600);
    if (!written) return tl::unexpected(written.error().text());
    return {};
}

Done file_erase(const fs::path& file) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return tl::unexpected(system_text(errno));
    return {};
}

Placed in_file(Done done) {
    if (!done) return tl::unexpected(std::move(done.error()));
    return KeyPlace::DataFolderFile;
}

class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(fs::path file) : file_(std::move(file)) {}
    Loaded load() override { return file_load(file_); }
    Placed save(std::string_view secret) override { return in_file(file_save(file_, secret)); }
    Placed erase() override { return in_file(file_erase(file_)); }

private:
    fs::path file_;
};

// ---- the Secret Service -----------------------------------------------------------------------

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The two attributes that name the key's item, as libsecret takes them.
struct KeyAttributes {
    KeyAttributes() {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(keyring_account.data()));
    }
    ~KeyAttributes() { g_hash_table_unref(table); }
    KeyAttributes(const KeyAttributes&) = delete;
    KeyAttributes& operator=(const KeyAttributes&) = delete;

    const std::string service = keyring_service_name();
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
};

// The error's text without GDBus's "GDBus.Error:<name>: " prefix of remote errors.
std::string error_text(GError* error) {
    if (!error) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

// Errors that mean no Secret Service is there to ask: nothing owns the name and the bus cannot
// start anything for it.
bool no_service(const GError* error) {
    if (error->domain != G_DBUS_ERROR) return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// Where the key is to be kept for one operation.
struct UseFile {
    std::string reason;
};
using Opened = std::variant<GPtr<SecretService>, UseFile, std::string>;

// A session with the Secret Service, or UseFile when none answers, or the failure's text.
Opened open_service() {
    GError* raw = nullptr;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!bus) return UseFile{error_text(error.get())};
    // GIO's shared session connection ends the process when the bus goes away; a program that
    // only keeps a key there must outlive its bus.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    raw = nullptr;
    GPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    error.reset(raw);
    if (service) return service;
    if (no_service(error.get())) return UseFile{error_text(error.get())};
    return error_text(error.get());
}

// Every item under the key's two attributes, unlocked where the keyring lets it be (a locked
// keyring asks the user, when a prompt can open).
tl::expected<GList*, std::string> find_items(SecretService* service, bool with_secrets, ItemList& out) {
    const KeyAttributes attributes;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                (with_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GError* raw = nullptr;
    // No schema: an item is found by the two attributes alone, whatever schema name it carries.
    out.items = secret_service_search_sync(service, nullptr, attributes.table, flags, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return tl::unexpected(error_text(error.get()));
    return out.items;
}

constexpr const char* locked_text = "the keyring is locked and could not be unlocked";

Loaded service_load(SecretService* service) {
    ItemList found;
    auto items = find_items(service, true, found);
    if (!items) return tl::unexpected(std::move(items.error()));
    if (!*items) return std::nullopt;
    auto* item = static_cast<SecretItem*>((*items)->data);
    if (secret_item_get_locked(item)) return tl::unexpected(std::string(locked_text));
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return tl::unexpected(std::string(locked_text));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

Done service_save(SecretService* service, std::string_view secret) {
    ItemList found;
    auto items = find_items(service, false, found);
    if (!items) return tl::unexpected(std::move(items.error()));
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* raw = nullptr;
    if (*items) {
        // The first item takes the new secret; copies another program left under the same
        // attributes go, so that every later read finds this one.
        const bool set =
            secret_item_set_secret_sync(static_cast<SecretItem*>((*items)->data), value, nullptr, &raw);
        secret_value_unref(value);
        ErrorPtr error(raw);
        if (!set) return tl::unexpected(error_text(error.get()));
        for (GList* extra = (*items)->next; extra; extra = extra->next) {
            GError* ignored = nullptr;
            secret_item_delete_sync(static_cast<SecretItem*>(extra->data), nullptr, &ignored);
            if (ignored) g_error_free(ignored);
        }
        return {};
    }
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!collection) {
        secret_value_unref(value);
        return tl::unexpected(error ? error_text(error.get()) : std::string("there is no default keyring"));
    }
    const KeyAttributes attributes;
    raw = nullptr;
    GPtr<SecretItem> item(secret_item_create_sync(collection.get(), nullptr, attributes.table, keyring_label,
                                                  value, SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    secret_value_unref(value);
    error.reset(raw);
    if (!item) return tl::unexpected(error_text(error.get()));
    return {};
}

Done service_erase(SecretService* service) {
    ItemList found;
    auto items = find_items(service, false, found);
    if (!items) return tl::unexpected(std::move(items.error()));
    for (GList* each = *items; each; each = each->next) {
        GError* raw = nullptr;
        const bool deleted = secret_item_delete_sync(static_cast<SecretItem*>(each->data), nullptr, &raw);
        ErrorPtr error(raw);
        if (!deleted) return tl::unexpected(error_text(error.get()));
    }
    return {};
}

class DesktopKeyStore final : public KeyStore {
public:
    explicit DesktopKeyStore(fs::path file) : file_(std::move(file)) {}

    Loaded load() override {
        Opened opened = open_service();
        if (auto* service = std::get_if<GPtr<SecretService>>(&opened)) return service_load(service->get());
        if (auto* use_file = std::get_if<UseFile>(&opened)) {
            note_file(*use_file);
            return file_load(file_);
        }
        return tl::unexpected(std::get<std::string>(opened));
    }

    Placed save(std::string_view secret) override {
        Opened opened = open_service();
        if (auto* service = std::get_if<GPtr<SecretService>>(&opened)) {
            auto saved = service_save(service->get(), secret);
            if (!saved) return tl::unexpected(std::move(saved.error()));
            // A key the file kept while no keyring answered must not outlive the one now in the keyring.
            (void)file_erase(file_);
            return KeyPlace::Keyring;
        }
        if (auto* use_file = std::get_if<UseFile>(&opened)) {
            note_file(*use_file);
            return in_file(file_save(file_, secret));
        }
        return tl::unexpected(std::get<std::string>(opened));
    }

    Placed erase() override {
        Opened opened = open_service();
        if (auto* service = std::get_if<GPtr<SecretService>>(&opened)) {
            if (auto erased = service_erase(service->get()); !erased)
                return tl::unexpected(std::move(erased.error()));
            if (auto erased = file_erase(file_); !erased) return tl::unexpected(std::move(erased.error()));
            return KeyPlace::Keyring;
        }
        if (auto* use_file = std::get_if<UseFile>(&opened)) {
            note_file(*use_file);
            return in_file(file_erase(file_));
        }
        return tl::unexpected(std::get<std::string>(opened));
    }

private:
    void note_file(const UseFile& why) const {
        log::get("quorvex::ai")
            ->debug("no Secret Service answered ({}); the OpenAI key is kept in {}", why.reason,
                    file_.string());
    }

    fs::path file_;
};

}  // namespace

std::string keyring_service_name() {
    return std::string(platform::bundle_identifier) + std::string(keyring_service_suffix);
}

std::unique_ptr<KeyStore> make_file_key_store(fs::path file) {
    return std::make_unique<FileKeyStore>(std::move(file));
}

std::unique_ptr<KeyStore> make_desktop_key_store(fs::path fallback_file) {
    return std::make_unique<DesktopKeyStore>(std::move(fallback_file));
}

}  // namespace quorvex::ai
