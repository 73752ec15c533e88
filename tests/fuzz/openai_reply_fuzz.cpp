// A reply of the OpenAI images API as a hostile or broken endpoint may send it: the reader gives
// the decoded picture or one of its messages, and a key never survives the redaction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai/openai.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    auto picture = quorvex::ai::parse_openai_reply(reply);
    if (picture) return 0;
    const std::string& message = picture.error();
    const bool known = message == "OpenAI sent a reply this app could not read." ||
                       message == "OpenAI sent no image." ||
                       message == "OpenAI's image could not be decoded." ||
                       message.starts_with("OpenAI refused the request: ");
    if (!known) std::abort();
    const std::string key = "sk-fuzz000000000000000key";
    if (quorvex::ai::redact_openai_key(message + key + message, key).find(key) != std::string::npos)
        std::abort();
    return 0;
}
