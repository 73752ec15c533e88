#pragma once
// The OpenAI images API on the shop's own key: one picture made (generations endpoint) or edited
// (edits endpoint, with its mask), transferred by /usr/bin/curl through the AI tools' runner. The
// key is read for each request and reaches curl only on its standard input, never on a command
// line, in an environment or a file; it is blanked out of every text this engine returns.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace quorvex::ai {

inline constexpr std::string_view openai_model = "gpt-image-1";
inline constexpr std::string_view curl_program = "/usr/bin/curl";
inline constexpr std::chrono::seconds openai_time_limit{315};
// A reply this long holds a 40 MiB picture in base64 with its JSON; a longer one is not read.
inline constexpr std::uint64_t openai_reply_max_bytes = 64u << 20;

// Where the requests go, and what curl's environment gets beyond HOME and PATH.
struct OpenAiEndpoint {
    std::string base;  // an https address whose path is "/v1"
    std::vector<std::pair<std::string, std::string>> curl_env;
};

// One of the three sizes the API makes, by the ratio width ÷ height: "1536x1024" above 1.2,
// "1024x1536" below 1 ÷ 1.2, "1024x1024" otherwise (both limits included).
std::string openai_output_size(std::uint32_t width, std::uint32_t height);

// The picture of a reply ("/data/0/b64_json", strict standard base64), or its one message:
// OpenAI's own refusal ("/error/message"), a reply that is not JSON, no image, bad base64.
tl::expected<std::vector<std::uint8_t>, std::string> parse_openai_reply(std::string_view reply);

// The message with every occurrence of the key replaced by "[your key]".
std::string redact_openai_key(std::string message, std::string_view key);

// A value of curl's form syntax naming a file: the path between double quotes, in which `"` and
// `\` are escaped with a backslash.
std::string curl_form_file(std::string_view part, const std::filesystem::path& file);

// The files of one request in its scratch folder.
struct OpenAiFiles {
    std::filesystem::path source, mask, body, reply;
    explicit OpenAiFiles(const std::filesystem::path& scratch)
        : source(scratch / "source.png"),
          mask(scratch / "mask.png"),
          body(scratch / "body.json"),
          reply(scratch / "reply.json") {}
};

// curl's arguments for a request: the common ones, then the edit form (with a source) or the
// generation's JSON body, then the endpoint's address.
std::vector<std::string> openai_curl_args(const OpenAiEndpoint& endpoint, const OpenAiFiles& files,
                                          std::string_view size, std::string_view trimmed_prompt, bool edit,
                                          bool with_mask);

struct OpenAiImageInput {
    std::string_view prompt;  // as typed; trimmed here
    const std::optional<std::vector<std::uint8_t>>& source;
    const std::optional<std::vector<std::uint8_t>>& mask;  // sent only with a source
    std::uint32_t width = 0, height = 0;
    std::filesystem::path scratch;
};

// Reads the key now: the key, none when none is connected, or the key store's message.
using OpenAiKeyReader = std::function<tl::expected<std::optional<std::string>, std::string>()>;

// Makes or edits one picture: the bytes OpenAI sent (not yet checked as a PNG) or one message.
tl::expected<std::vector<std::uint8_t>, std::string> openai_image_request(const OpenAiImageInput& input,
                                                                          const OpenAiEndpoint& endpoint,
                                                                          const OpenAiKeyReader& read_key,
                                                                          const std::atomic<bool>& cancel);

}  // namespace quorvex::ai
