/*
 * Makes one AI picture, from the request to checked PNG bytes. The worker needs a home folder and
 * hands over to generate, which refuses bad input before it claims the job slot and makes a
 * scratch folder. One branch sends the request to OpenAI; the other runs a local tool that
 * exchanges pictures through files in that folder. Both are handed the job's cancel flag, and both
 * results must pass the same PNG check. Errors travel back as Result values.
 */
#include "ai/generate.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "ai/local_status.h"
#include "ai/tool_runner.h"
#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/utf8.h"

namespace quorvex::ai {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::size_t count_chars(std::string_view text) {
    std::size_t chars = 0;
    for (const char c : text) {
        // Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10: "é"
        // is 0xC3 0xA9, and only 0xC3 is counted.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

std::optional<std::string> check_side(std::string_view name, std::uint32_t value) {
    // The default side of 0 fails the minimum; 1000 is in range but leaves a remainder of 8, so it
    // is refused, while 1024 passes.
    if (value >= ai_side_min && value <= ai_side_max && value % ai_side_step == 0) return std::nullopt;
    return fmt::format("The image {} must be 256 to 1536 pixels and a multiple of 16 (got {}).", name, value);
}

// At most `max` bytes of the file: a tool that writes gigabytes must not make this process hold
// them. None when it cannot be opened or read as a regular file.
std::optional<std::vector<std::uint8_t>> read_at_most(const fs::path& path, std::size_t max) {
    auto opened = open_regular_file(path);
    if (!opened) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(opened->size, max)));
    std::size_t have = 0;
    for (;;) {
        // Space is added before the read because a read of length 0 returns 0, which would pass
        // for the end of the file. A file reporting size 0 also gets its first buffer here.
        if (have == bytes.size()) {
            if (bytes.size() >= max) break;
            bytes.resize(std::min(max, bytes.size() + 65536));  // the file grew after it was opened
        }
        const ssize_t n = ::read(opened->fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    return bytes;
}

Result<std::vector<std::uint8_t>> fail_with(std::string message) {
    return fail(AppError::message(std::move(message)));
}

// The local engine's run in the scratch folder (the job slot held).
Result<std::vector<std::uint8_t>> run_local(const GenerateContext& context, const fs::path& home,
                                            const fs::path& scratch, const AiGenerateRequest& request,
                                            bool model_present, const std::atomic<bool>& cancel) {
    std::optional<fs::path> source;
    if (request.source_png) {
        source = scratch / "source.png";
        if (auto written = write_file_atomic(*source, *request.source_png, OnExisting::Replace); !written)
            return fail_with(fmt::format("Could not stage the picture: {}", written.error().text()));
    }
    LocalToolRequest tool{request.prompt, scratch / "result.png", source, request.width, request.height,
                          local_steps,    draw_local_seed()};
    auto [program, args] = local_ai_tool_args(home, tool);
    AiToolCommand command{std::move(program), std::move(args), {}, true};
    // The tool must use the cache the status reads, whatever HF_HOME, HF_HUB_CACHE or
    // XDG_CACHE_HOME say: otherwise a model present there counts as missing here, or the other
    // way round, and every offline run fails.
    command.env.emplace_back("HF_HUB_CACHE", (home / hub_cache_folder).string());
    // The download happens inside the tool's run, so a missing model gets 43200 seconds (12 hours)
    // instead of 1200 (20 minutes).
    std::chrono::seconds limit = local_limit_downloading;
    if (model_present) {
        command.env.emplace_back("HF_HUB_OFFLINE", "1");
        context.emit_progress("Loading the model…");
        limit = local_limit_model_present;
    } else {
        context.emit_progress(
            fmt::format("Downloading the model (about {:.0f} GB)…", local_model_download_gb));
    }
    auto ran = run_ai_tool_process(command, std::nullopt, limit, cancel,
                                   [&](const std::string& line) { context.emit_progress(line); });
    if (!ran) return fail_with(describe_ai_tool_error(ran.error()));
    // A run that ended well does not prove that a picture exists, so the output file decides. Its
    // content is checked later by the caller.
    auto result = read_ai_picture(tool.output);
    if (!result) return fail_with("The local AI finished but made no picture.");
    return std::move(*result);
}

// Everything after the home folder was found, in its fixed order; the caller logs a failure.
Result<std::vector<std::uint8_t>> generate(const GenerateContext& context, const fs::path& home,
                                           const AiGenerateRequest& request) {
    // The trimmed view serves the checks only; both engines get request.prompt as typed. Outer
    // whitespace therefore does not count towards the limit.
    const std::string_view prompt = trim_unicode_whitespace(request.prompt);
    if (prompt.empty()) return fail_with("Type what you want the AI to make first.");
    if (count_chars(prompt) > ai_prompt_max_chars)
        return fail_with(
            fmt::format("The idea is too long. Keep it under {} characters.", ai_prompt_max_chars));
    // A command-line argument ends at its first NUL, so a tool would see only the part before it.
    if (prompt.find('\0') != std::string_view::npos)
        return fail_with("The idea contains a character that cannot be sent.");
    if (auto bad = check_side("width", request.width)) return fail_with(std::move(*bad));
    if (auto bad = check_side("height", request.height)) return fail_with(std::move(*bad));
    if (request.source_png) {
        if (auto bad = check_ai_png("picture to edit", *request.source_png))
            return fail_with(std::move(*bad));
    }
    // Checked for either engine, so a bad mask also refuses a local job that would not use it.
    if (request.mask_png) {
        if (auto bad = check_ai_png("edit mask", *request.mask_png)) return fail_with(std::move(*bad));
    }
    bool model_present = false;
    if (request.engine == AiEngine::openai) {
        if (!request.cloud_consent)
            return fail_with("Confirm the cost and privacy notice before sending to OpenAI.");
    } else {
        const auto status = local_ai_status(home);
        // Editing and making a new picture depend on separate tools, so only the one this request
        // needs has to be found.
        if (!(request.source_png ? status.edit_tool_found : status.generate_tool_found)) {
            return fail_with(fmt::format(
                "The local AI tools (mflux) are not installed in {}. See Setup in AI Studio settings.",
                status.tools_dir));
        }
        if (!status.model_downloaded && !request.allow_model_download) {
            return fail_with(
                fmt::format("The local model is not downloaded yet (about {:.0f} GB). Use the download "
                            "button in AI Studio settings first.",
                            local_model_download_gb));
        }
        model_present = status.model_downloaded;
    }

    // Claimed after the checks, so a refused request never occupies the slot. Locals are destroyed
    // in reverse order: keep claim declared before scratch, or another job could begin while this
    // one's folder is still there.
    auto claim = context.slot.try_begin_ai_job();
    if (!claim) return fail_with("An AI image is already being made. Wait for it or press Stop.");
    ScratchFolder scratch;  // removed before the claim ends the job
    auto folder = make_ai_scratch_folder(context.layout);
    if (!folder)
        return fail_with(fmt::format("Could not make a scratch folder: {}", folder.error().message()));
    scratch.path = *folder;

    // The reference stays valid because claim shares ownership of the job until this function
    // returns.
    const std::atomic<bool>& cancel = claim->job()->cancel_requested;
    Result<std::vector<std::uint8_t>> picture;
    if (request.engine == AiEngine::openai) {
        context.emit_progress("Sending to OpenAI…");
        auto sent = openai_image_request({request.prompt, request.source_png, request.mask_png, request.width,
                                          request.height, scratch.path},
                                         context.openai, context.read_openai_key, cancel);
        if (!sent) return fail_with(std::move(sent.error()));
        picture = std::move(*sent);
    } else {
        picture = run_local(context, home, scratch.path, request, model_present, cancel);
        if (!picture) return picture;
    }
    // read_ai_picture may return one byte over the cap, and this check is what turns that into a
    // refusal.
    if (auto bad = check_ai_png("AI result", *picture)) return fail_with(std::move(*bad));
    return picture;
}

}  // namespace

std::optional<std::string> check_ai_png(std::string_view label, std::span<const std::uint8_t> bytes) {
    // The length is tested first so that memcmp never reads past an empty or shorter buffer.
    if (bytes.size() < png_signature.size() ||
        std::memcmp(bytes.data(), png_signature.data(), png_signature.size()) != 0) {
        return fmt::format("The {} is not a PNG image.", label);
    }
    if (bytes.size() > ai_picture_max_bytes) return fmt::format("The {} is larger than 40 MB.", label);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_ai_picture(const fs::path& path) {
    return read_at_most(path, ai_picture_max_bytes + 1);
}

std::uint32_t local_seed_from_uuid(std::string_view uuid) {
    // A UUID has 32 hex digits of 4 bits, exactly the 128 bits of this type. Only 0-9 and
    // lower-case a-f are taken, so the text must be in lower case.
    unsigned __int128 value = 0;
    for (const char c : uuid) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            continue;  // the hyphens
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    // The remainder is 0 to 2147483646, so adding 1 rules out seed 0 and still fits a signed
    // 32-bit integer. A UUID of zeros ending in ff is 255 and gives 256.
    return static_cast<std::uint32_t>(value % 2147483647u) + 1;
}

std::uint32_t draw_local_seed() {
    return local_seed_from_uuid(new_uuid_v4());
}

Result<std::vector<std::uint8_t>> ai_generate_worker(const GenerateContext& context,
                                                     const AiGenerateRequest& request) {
    if (!context.home) return fail_with("Your home folder could not be found.");
    auto picture = generate(context, *context.home, request);
    // The one place where generate's failures are logged; log may be empty, and calling an empty
    // std::function throws.
    if (!picture && context.log) context.log(fmt::format("AI Studio: {}", picture.error().message()));
    return picture;
}

}  // namespace quorvex::ai
