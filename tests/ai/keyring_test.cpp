// The OpenAI key in the real Secret Service: gnome-keyring on a private session bus of the
// suite's own. Items are found by their two attributes whatever schema they carry, replaced in
// place, and a key the file kept while no keyring answered goes once the keyring has it.
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ai/key_store.h"
#include "ai/openai_key.h"
#include "key_reading.h"
#include "testing/private_keyring.h"
#include "testing/temp_dir.h"

namespace quorvex::ai::keyring_tests {
namespace {
namespace fs = std::filesystem;

using test::key_in;

const std::string first_key = "sk-keyring00000000000001";
const std::string second_key = "sk-keyring00000000000002";

// Items under the key's attributes, as another program sees them (libsecret directly).
struct Found {
    int count = 0;
    std::string first_secret;
    std::string first_path;
};

Found find_items() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    Found found;
    if (!service) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return found;
    }
    const std::string name = keyring_service_name();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(name.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("openai"));
    GList* items = secret_service_search_sync(
        service, nullptr, attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    found.count = static_cast<int>(g_list_length(items));
    if (items) {
        auto* item = static_cast<SecretItem*>(items->data);
        found.first_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            found.first_secret.assign(bytes, length);
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    if (error) g_error_free(error);
    g_object_unref(service);
    return found;
}

// An item another program wrote under the same two attributes with a schema of its own.
void write_foreign_item(const std::string& secret) {
    static const SecretSchema other = {"org.example.OtherProgram",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
    const std::string name = keyring_service_name();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_password_storev_binary_sync(
        &other,
        [&] {
            GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
            g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(name.c_str()));
            g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>("openai"));
            return attributes;
        }(),
        SECRET_COLLECTION_DEFAULT, "another program's entry", value, nullptr, &error);
    secret_value_unref(value);
    if (!stored) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

// The suite's bus and keyring, made on first use and kept until the process ends: GIO keeps
// the first session bus a process meets, so a second bus could never be reached from here.
testing::PrivateKeyring& suite_keyring() {
    static testing::TempDir dir;
    static testing::PrivateKeyring keyring(dir.path() / "keyring");
    return keyring;
}

class Keyring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before the process's first use of the session bus.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", suite_keyring().address().c_str(), 1);
    }
    static void TearDownTestSuite() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    void SetUp() override {
        ASSERT_EQ(suite_keyring().problem(), "");
        // Each test starts with no item.
        auto clean = make_desktop_key_store(data_ / "openai-key");
        ASSERT_TRUE(clean->erase());
    }

    testing::TempDir data_;
    fs::path file_ = data_ / "openai-key";
    std::unique_ptr<KeyStore> store_ = make_desktop_key_store(file_);
};

TEST_F(Keyring, ConnectReplacesInPlaceAndDisconnectSucceedsTwice) {
    auto state = store_openai_key(*store_, "  " + first_key + " ");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(*state, (OpenAiKeyState{true, "0001", "keyring"}));
    const Found first = find_items();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(first.first_secret, first_key);

    state = store_openai_key(*store_, second_key);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->ends_with, "0002");
    const Found second = find_items();
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.first_secret, second_key);
    EXPECT_EQ(second.first_path, first.first_path) << "the same item took the new secret";
    EXPECT_EQ(key_in(*store_), second_key);
    // The keyring has it: nothing is written into the data folder.
    EXPECT_FALSE(fs::exists(file_));

    for (int i = 0; i < 2; ++i) {
        state = remove_openai_key(*store_);
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(*state, (OpenAiKeyState{false, std::nullopt, "keyring"}));
        EXPECT_EQ(find_items().count, 0);
    }
}

TEST_F(Keyring, AnotherProgramsItemOfTheWrongShapeReadsAsAbsentAndIsReplaced) {
    for (const std::string& secret :
         {std::string("hunter2"), std::string("sk-\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3")}) {
        write_foreign_item(secret);
        auto key = read_openai_key(*store_);
        ASSERT_TRUE(key) << key.error();
        EXPECT_FALSE(*key);
        EXPECT_EQ(find_items().count, 1) << "left in place";
        auto state = store_openai_key(*store_, first_key);
        ASSERT_TRUE(state) << state.error();
        const Found found = find_items();
        EXPECT_EQ(found.count, 1);
        EXPECT_EQ(found.first_secret, first_key);
        ASSERT_TRUE(store_->erase());
    }
}

TEST_F(Keyring, AnotherProgramsItemWithAKeyIsTheSameItem) {
    write_foreign_item(first_key);
    EXPECT_EQ(key_in(*store_), first_key);
    auto state = remove_openai_key(*store_);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(find_items().count, 0);
}

TEST_F(Keyring, AKeyTheFileKeptGoesOnceTheKeyringHasOne) {
    std::ofstream(file_) << first_key;
    // The keyring answers, so the file is not what is read.
    auto read = read_openai_key(*store_);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(*read);
    ASSERT_TRUE(store_openai_key(*store_, second_key));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(find_items().first_secret, second_key);

    // A removal clears both.
    std::ofstream(file_) << first_key;
    ASSERT_TRUE(remove_openai_key(*store_));
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(find_items().count, 0);
}

}  // namespace
}  // namespace quorvex::ai::keyring_tests
