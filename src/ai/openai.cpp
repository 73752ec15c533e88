/*
 * Turns one picture request into a curl run and its reply file into picture bytes or a single
 * error message. openai_image_request drives it: it reads the key, picks the output size, writes
 * the input files to the scratch folder, builds the arguments, runs curl and hands the reply to
 * parse_openai_reply. The files must be staged before the run, because the arguments carry only
 * their paths. Each failure ends the request at once, so later steps can rely on the earlier ones.
 */
#include "ai/openai.h"

#include <cstdlib>

#include <fmt/format.h>

#include "ai/tool_runner.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"

namespace quorvex::ai {

namespace fs = std::filesystem;

namespace {

using Outcome = tl::expected<std::vector<std::uint8_t>, std::string>;

tl::unexpected<std::string> failed(std::string message) {
    return tl::unexpected(std::move(message));
}

// The body of a generation: compact, its keys in alphabetical order.
std::string generation_body(std::string_view size, std::string_view trimmed_prompt) {
    json::Writer w;
    w.begin_object();
    w.key("model");
    w.string(openai_model);
    w.key("n");
    w.number(std::int64_t{1});
    w.key("prompt");
    w.string(trimmed_prompt);
    w.key("size");
    w.string(size);
    w.end_object();
    return w.take();
}

// The result is inverted: a value is the failure message, and none means the bytes were written.
std::optional<std::string> stage(const fs::path& file, std::span<const std::uint8_t> bytes,
                                 std::string_view what) {
    if (auto written = write_file_atomic(file, bytes, OnExisting::Replace); !written)
        return fmt::format("Could not stage the {}: {}", what, written.error().text());
    return std::nullopt;
}

}  // namespace

std::string openai_output_size(std::uint32_t width, std::uint32_t height) {
    // For example 1920 by 1080 gives 1.78 and the wide size, 1080 by 1920 gives 0.56 and the tall
    // one, and 1000 by 1100 gives 0.91 and the square. Division in double keeps a zero height from
    // trapping: it yields infinity (wide), or NaN for 0 by 0, which fails both tests and ends as
    // square.
    const double ratio = static_cast<double>(width) / static_cast<double>(height);
    if (ratio > 1.2) return "1536x1024";
    if (ratio < 1.0 / 1.2) return "1024x1536";
    return "1024x1024";
}

std::string curl_form_file(std::string_view part, const fs::path& file) {
    // Part "image" with the path /tmp/a"b.png becomes image=@"/tmp/a\"b.png";type=image/png.
    // Without the quotes, curl would take a semicolon or comma in the path as its own syntax.
    std::string out = std::string(part) + "=@\"";
    for (const char c : file.string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\";type=image/png";
}

std::vector<std::string> openai_curl_args(const OpenAiEndpoint& endpoint, const OpenAiFiles& files,
                                          std::string_view size, std::string_view trimmed_prompt, bool edit,
                                          bool with_mask) {
    // "-q" has to stay first, since only there does curl skip the user's .curlrc. "--config -"
    // makes curl read the header line from standard input. Its own limit of 300 seconds lies below
    // openai_time_limit (315), so curl normally gives up before the runner does.
    std::vector<std::string> args{
        "-q",         "--silent", "--show-error", "--proto", "=https",   "--max-redirs",      "0",
        "--max-time", "300",      "--config",     "-",       "--output", files.reply.string()};
    if (edit) {
        args.insert(args.end(), {"--form", curl_form_file("image", files.source)});
        if (with_mask) args.insert(args.end(), {"--form", curl_form_file("mask", files.mask)});
        args.insert(args.end(), {"--form-string", fmt::format("model={}", openai_model)});
        args.insert(args.end(), {"--form-string", fmt::format("size={}", size)});
        // "--form-string" takes the value literally; with "--form" a prompt starting with "@" or
        // "<" would be read as a file name.
        args.insert(args.end(), {"--form-string", fmt::format("prompt={}", trimmed_prompt)});
        args.push_back(endpoint.base + "/images/edits");
    } else {
        args.insert(args.end(), {"--header", "Content-Type: application/json"});
        args.insert(args.end(), {"--data-binary", "@" + files.body.string()});
        args.push_back(endpoint.base + "/images/generations");
    }
    return args;
}

tl::expected<std::vector<std::uint8_t>, std::string> openai_image_request(const OpenAiImageInput& input,
                                                                          const OpenAiEndpoint& endpoint,
                                                                          const OpenAiKeyReader& read_key,
                                                                          const std::atomic<bool>& cancel) {
    // Read for this request only; no copy outlives it.
    auto key = read_key();
    if (!key) return failed(std::move(key.error()));
    // The outer result is the read itself, the inner one whether a key exists.
    if (!*key) return failed("Connect your OpenAI key in AI Studio settings first.");
    const std::string size = openai_output_size(input.width, input.height);
    const OpenAiFiles files(input.scratch);
    const std::string_view prompt = trim_unicode_whitespace(input.prompt);
    const bool edit = input.source.has_value();
    // A mask without a source is ignored, and the request becomes a plain generation.
    const bool with_mask = edit && input.mask.has_value();
    if (with_mask) {
        if (auto bad = stage(files.mask, *input.mask, "mask")) return failed(std::move(*bad));
    }
    if (edit) {
        if (auto bad = stage(files.source, *input.source, "image")) return failed(std::move(*bad));
    } else if (auto written =
                   write_file_atomic(files.body, generation_body(size, prompt), OnExisting::Replace);
               !written) {
        return failed(fmt::format("Could not stage the request: {}", written.error().text()));
    }

    AiToolCommand command{std::string(curl_program),
                          openai_curl_args(endpoint, files, size, prompt, edit, with_mask),
                          {},
                          false};
    for (const char* name : {"HOME", "PATH"}) {
        if (const char* value = std::getenv(name)) command.env.emplace_back(name, value);
    }
    command.env.insert(command.env.end(), endpoint.curl_env.begin(), endpoint.curl_env.end());
    // The key's one way to curl: a configuration line on its standard input.
    const std::string config = fmt::format("header = \"Authorization: Bearer {}\"\n", **key);
    auto ran = run_ai_tool_process(command, config, openai_time_limit, cancel, [](const std::string&) {});
    if (!ran) {
        std::string message =
            replace_all(describe_ai_tool_error(ran.error()), "The local AI", "The connection to OpenAI");
        // Redaction comes last, over the finished text, so that it covers whatever the runner's
        // description quoted.
        return failed(redact_openai_key(std::move(message), **key));
    }
    auto reply = read_whole_file(files.reply, openai_reply_max_bytes);
    if (!reply) {
        if (reply.error().kind == FileReadError::Kind::TooLarge)
            return failed("OpenAI sent a reply this app could not read.");
        return failed("OpenAI sent nothing back.");
    }
    // curl runs without "--fail", so an HTTP error status still leaves OpenAI's JSON in the reply
    // file, and its refusal message is found here.
    auto picture = parse_openai_reply(*reply);
    if (!picture) return failed(redact_openai_key(std::move(picture.error()), **key));
    return picture;
}

}  // namespace quorvex::ai
