// The OpenAI key's shape, and connecting, reading and removing it in the file that keeps it on a
// desktop without a Secret Service (a real file in a temporary data folder).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/key_store.h"
#include "ai/openai_key.h"
#include "base/atomic_write.h"
#include "key_reading.h"
#include "testing/temp_dir.h"

namespace quorvex::ai::openai_key_tests {
namespace {
namespace fs = std::filesystem;

using test::key_in;

// Shared by the shape test and the refused connect, so both have to give the same words.
const std::string shape_message = R"(That does not look like an OpenAI API key (they start with "sk-").)";

// The length limits count the prefix: 3 + 17 characters make the shortest key of 20, and 3 + 397
// the longest of 400. The rows with 16 and 398 fall one outside on either side. Outer white space
// is trimmed before the check, while white space inside refuses the key.
TEST(OpenAiKeyShape, OnlyTheProvidersPrefixWithTwentyToFourHundredKeyCharactersPasses) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> key;  // none: refused with the shape message
    };
    const std::string letters17 = "abcdefghijklmnopq";
    const Case cases[] = {
        {"white space around", "  sk-" + letters17 + " ", "sk-" + letters17},
        {"tabs and a line feed around", "\t sk-" + letters17 + "\n", "sk-" + letters17},
        {"20 characters", "sk-" + std::string(17, 'A'), "sk-" + std::string(17, 'A')},
        {"400 characters", "sk-" + std::string(397, '9'), "sk-" + std::string(397, '9')},
        {"hyphens and underscores", "sk-proj-abc_DEF-123_456789", "sk-proj-abc_DEF-123_456789"},
        {"19 characters", "sk-" + std::string(16, 'a'), std::nullopt},
        {"401 characters", "sk-" + std::string(398, 'a'), std::nullopt},
        {"a dot", "sk-abcdefgh.ijklmnopqrs", std::nullopt},
        {"a non-ASCII letter", "sk-abcdefghijklmnopqré", std::nullopt},
        {"the prefix in capitals", "SK-abcdefghijklmnopqrs", std::nullopt},
        {"blank", "   ", std::nullopt},
        {"empty", "", std::nullopt},
        {"a line feed inside", "sk-abcdefghij\nklmnopqrs", std::nullopt},
        {"a space inside", "sk-abcdefghij klmnopqrs", std::nullopt},
        {"another prefix", "pk-abcdefghijklmnopqrs", std::nullopt},
        {"no hyphen", "skabcdefghijklmnopqrst", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = check_openai_key_shape(c.text);
        if (c.key) {
            ASSERT_TRUE(key) << key.error();
            EXPECT_EQ(*key, *c.key);
        } else {
            ASSERT_FALSE(key);
            EXPECT_EQ(key.error(), shape_message);
        }
    }
}

// Members are built in the order declared, so the folder must come before the path and the path
// before the store. Each test gets a new folder, with no key file in it yet.
class OpenAiKeyFile : public ::testing::Test {
protected:
    testing::TempDir dir_;
    fs::path file_ = dir_ / "openai-key";
    std::unique_ptr<KeyStore> store_ = make_file_key_store(file_);
};

const std::string first_key = "sk-first0000000000000001";
const std::string second_key = "sk-second000000000000002";

TEST_F(OpenAiKeyFile, ConnectKeepsTheTrimmedKeyOnlyItsOwnerCanRead) {
    auto state = store_openai_key(*store_, "  " + first_key + " \n");
    ASSERT_TRUE(state) << state.error();
    // "0001" is the tail of first_key, the part of the key the state shows.
    EXPECT_EQ(*state, (OpenAiKeyState{true, "0001", "file"}));
    EXPECT_EQ(testing::read_file(file_), first_key);
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly read and
    // write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(key_in(*store_), first_key);

    // A second key replaces the first; a file someone widened is narrowed again.
    ::chmod(file_.c_str(), 0644);
    state = store_openai_key(*store_, second_key);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->ends_with, "0002");
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(key_in(*store_), second_key);
    // Nothing else was left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

// "sk-tooshort" has the right prefix but only 11 characters, so it is refused for its length and
// the file keeps its earlier content.
TEST_F(OpenAiKeyFile, ABadShapeStoresNothingAndKeepsTheEarlierKey) {
    ASSERT_TRUE(store_openai_key(*store_, first_key));
    auto refused = store_openai_key(*store_, "sk-tooshort");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), shape_message);
    EXPECT_EQ(testing::read_file(file_), first_key);
}

// A write step hook answers with an errno value to make its step fail, or 0 to let it go on. Here
// only the rename fails.
int fail_rename(const fs::path&, WriteStep step) {
    return step == WriteStep::Rename ? EIO : 0;
}

TEST_F(OpenAiKeyFile, AFailedWriteKeepsTheEarlierKeyWorking) {
    ASSERT_TRUE(store_openai_key(*store_, first_key));
    set_write_step_hook(&fail_rename);
    auto refused = store_openai_key(*store_, second_key);
    // The hook outlives the test unless cleared. It is reset before the assertions, since a
    // failing ASSERT returns at once and would leave later tests with failing writes.
    set_write_step_hook(nullptr);
    ASSERT_FALSE(refused);
    // EIO is error 5 on Linux, so the code injected by the hook reaches the user's message.
    EXPECT_EQ(refused.error(),
              "The keyring did not keep the key (Input/output error (os error 5)). Nothing was saved.");
    EXPECT_EQ(key_in(*store_), first_key);
}

TEST_F(OpenAiKeyFile, ContentThatIsNoKeyReadsAsAbsentAndTheNextConnectReplacesIt) {
    // The samples differ in kind: plain words without the prefix, the right prefix followed by
    // bytes that are not ASCII, and 5000 characters, far over the limit of 400. Reading each one
    // is a success with no key, not an error.
    for (const std::string& content :
         {std::string("not a key at all"),
          std::string("sk-\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4\xf3\xf2\xf1"),
          std::string(5000, 'a')}) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << content;
        auto key = read_openai_key(*store_);
        ASSERT_TRUE(key) << key.error();
        EXPECT_FALSE(*key);
        EXPECT_EQ(key_state(*key), (OpenAiKeyState{false, std::nullopt}));
        EXPECT_TRUE(fs::exists(file_)) << "left in place";
    }
    // The file still holds the last sample, so this connect has to overwrite foreign content.
    ASSERT_TRUE(store_openai_key(*store_, first_key));
    EXPECT_EQ(testing::read_file(file_), first_key);
}

TEST_F(OpenAiKeyFile, DisconnectSucceedsTwiceAndLeavesNoFile) {
    ASSERT_TRUE(store_openai_key(*store_, first_key));
    // The second round finds no file, and that still counts as a successful removal.
    for (int i = 0; i < 2; ++i) {
        auto state = remove_openai_key(*store_);
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(*state, (OpenAiKeyState{false, std::nullopt, "file"}));
        EXPECT_FALSE(fs::exists(file_));
    }
}

TEST_F(OpenAiKeyFile, AFolderInTheKeysPlaceIsAReadAndRemoveFailure) {
    // The inner folder keeps the key's path from being an empty folder, which a general remove
    // call could delete.
    fs::create_directories(file_ / "inside");
    auto read = read_openai_key(*store_);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "The keyring could not be read (Is a directory).");
    auto removed = remove_openai_key(*store_);
    ASSERT_FALSE(removed);
    EXPECT_EQ(
        removed.error(),
        "The key could not be removed (Is a directory). Remove it with your desktop's keyring manager.");
    auto stored = store_openai_key(*store_, first_key);
    ASSERT_FALSE(stored);
    // Only the start of the message is compared, which leaves the system's reason for the failed
    // write open.
    EXPECT_TRUE(stored.error().starts_with("The keyring did not keep the key (")) << stored.error();
}

}  // namespace
}  // namespace quorvex::ai::openai_key_tests
