#pragma once
// The AI studio's picture generation ("ai_generate"): the request, its checks in their fixed
// order, the job slot and scratch folder, the local tools' run, and the check of the result.
// The reply is the PNG itself; nothing is stored.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/job_slot.h"
#include "ai/openai.h"
#include "base/app_error.h"
#include "base/record.h"
#include "platform/data_layout.h"

namespace quorvex::ai {

enum class AiEngine { local, openai };

struct AiGenerateRequest {
    AiEngine engine = AiEngine::local;
    std::string prompt;                                   // as typed
    std::optional<std::vector<std::uint8_t>> source_png;  // the picture to edit; none for a new one
    std::optional<std::vector<std::uint8_t>> mask_png;    // used by the OpenAI engine only
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool allow_model_download = false;  // LOCAL: the model may be fetched during this job
    bool cloud_consent = false;         // OPENAI: the cost and privacy notice was accepted

    bool operator==(const AiGenerateRequest&) const = default;
};

// A picture, mask or result may be this large and no larger.
inline constexpr std::uint64_t ai_picture_max_bytes = 41943040;
inline constexpr std::size_t ai_prompt_max_chars = 2000;
inline constexpr std::uint32_t ai_side_min = 256, ai_side_max = 1536, ai_side_step = 16;
inline constexpr std::uint32_t local_steps = 4;
inline constexpr std::chrono::seconds local_limit_model_present{1200};
inline constexpr std::chrono::seconds local_limit_downloading{43200};

// "The {label} is not a PNG image." when the bytes do not start with the PNG signature, "The
// {label} is larger than 40 MB." past the cap; none when both hold. The PNG is not decoded.
std::optional<std::string> check_ai_png(std::string_view label, std::span<const std::uint8_t> bytes);

// A picture a tool wrote, at most one byte past the cap (enough for check_ai_png to refuse a
// larger one without holding it); none when it cannot be read as a regular file.
std::optional<std::vector<std::uint8_t>> read_ai_picture(const std::filesystem::path& path);

// The local tools' seed: a new random UUID's 16 bytes as one big-endian number, modulo
// 2147483647, plus 1 (1 to 2147483647).
std::uint32_t draw_local_seed();
std::uint32_t local_seed_from_uuid(std::string_view uuid);

// What one generation works with, handed in by the service.
struct GenerateContext {
    std::optional<std::filesystem::path> home;  // HOME; none when it is not set
    platform::DataLayout layout;
    AiJobSlot& slot;
    std::function<void(std::string_view)> emit_progress;
    std::function<void(const std::string&)> log;  // the activity log's "AI Studio: …" lines
    OpenAiEndpoint openai;
    OpenAiKeyReader read_openai_key;
};

// The whole generation: the checks, the job, the run and the result check. Failures after the
// home folder was found are also logged as "AI Studio: {}".
Result<std::vector<std::uint8_t>> ai_generate_worker(const GenerateContext& context,
                                                     const AiGenerateRequest& request);

}  // namespace quorvex::ai

namespace quorvex::json {

template <>
struct EnumTraits<ai::AiEngine> {
    static constexpr std::array<std::string_view, 2> names{"LOCAL", "OPENAI"};
};

template <>
struct RecordTraits<ai::AiGenerateRequest> {
    using R = ai::AiGenerateRequest;
    static constexpr std::string_view name = "AiGenerateRequest";
    static constexpr auto fields = std::make_tuple(
        field("engine", &R::engine), field("prompt", &R::prompt), field("sourcePng", &R::source_png),
        field("maskPng", &R::mask_png), field("width", &R::width), field("height", &R::height),
        field("allowModelDownload", &R::allow_model_download, default_if_missing),
        field("cloudConsent", &R::cloud_consent, default_if_missing));
};

}  // namespace quorvex::json
