// What a keyring item holds, as another program may have written it: read through the key's
// shape test, anything either reads as no key or as a key of the accepted shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ai/openai_key.h"

namespace {

// A store that holds the fuzzer's bytes as its one item.
class Held final : public quorvex::ai::KeyStore {
public:
    explicit Held(std::string bytes) : bytes_(std::move(bytes)) {}
    tl::expected<std::optional<std::string>, std::string> load() override { return bytes_; }
    tl::expected<quorvex::ai::KeyPlace, std::string> save(std::string_view) override {
        return quorvex::ai::KeyPlace::DataFolderFile;
    }
    tl::expected<quorvex::ai::KeyPlace, std::string> erase() override {
        return quorvex::ai::KeyPlace::DataFolderFile;
    }

private:
    std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Held store(std::string(reinterpret_cast<const char*>(data), size));
    auto key = quorvex::ai::read_openai_key(store);
    if (!key) std::abort();
    if (!*key) return 0;
    const std::string& k = **key;
    if (k.size() < 20 || k.size() > 400 || !k.starts_with("sk-")) std::abort();
    for (char c : k) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) std::abort();
    }
    if (quorvex::ai::key_state(*key).ends_with != k.substr(k.size() - 4)) std::abort();
    return 0;
}
