#pragma once
// The local engine's set-up: whether this computer can run it (an Apple chip, memory, free disk),
// the steps that install what is missing (the uv installer fetched and checked against its
// pinned digest, uv, the mflux tools, the model with one small test picture), and the removal of
// a downloaded model. The facts come from the kernel's files under a proc root and from "df".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/job_slot.h"
#include "ai/local_status.h"
#include "base/app_error.h"
#include "base/record.h"
#include "platform/data_layout.h"

namespace quorvex::ai {

inline constexpr std::string_view mflux_version = "0.23.0";
inline constexpr std::string_view package_index_host = "pypi.org";
inline constexpr std::string_view model_hub_host = "huggingface.co";
inline constexpr std::string_view setup_test_prompt = "a small red star on a white background";
// uv's second place: Homebrew's prefix on Linux.
inline constexpr std::string_view homebrew_uv = "/home/linuxbrew/.linuxbrew/bin/uv";

// The reply of "ai_setup_check".
struct AiCapabilityReport {
    bool apple_silicon = false;
    double memory_gb = 0.0;
    double free_disk_gb = 0.0;
    std::uint32_t needed_disk_gb = 20;
    bool uv_found = false;
    bool mflux_found = false;
    bool model_downloaded = false;
    bool already_set_up = false;
    std::optional<std::string> refusal;
    std::vector<std::string> warnings;

    bool operator==(const AiCapabilityReport&) const = default;
};

// The reply of "ai_setup_run".
struct SetupRunReply {
    bool model_downloaded_by_setup = false;

    bool operator==(const SetupRunReply&) const = default;
};

// The uv installer the set-up fetches: its https address and the SHA-256 digest (lower-case
// hex) the downloaded file must have. An empty digest matches no file.
struct UvInstaller {
    std::string url;
    std::string sha256;
};

// What the kernel says of this computer.
struct HostFacts {
    bool apple_silicon = false;
    double memory_gb = 0.0;
    std::uint64_t free_bytes = 0;
};

// True when `cpuinfo` lists at least one "CPU implementer" and every one is 0x61 (Apple).
bool cpuinfo_is_apple(std::string_view cpuinfo);
// MemTotal of `meminfo` in units of 2^30 bytes; 0.0 when it is missing or does not parse.
double meminfo_total_gb(std::string_view meminfo);
// The available bytes of "df -k -P" output: the fourth field of the second line in 1024-byte
// blocks (one leading "+" allowed); 0 when anything is missing or does not parse.
std::uint64_t df_available_bytes(std::string_view output);

HostFacts read_host_facts(const std::filesystem::path& home, const std::filesystem::path& proc_root);

// ".local/bin/uv" in the home folder, else uv at `second`, when a regular file (links followed).
std::optional<std::filesystem::path> find_uv_binary(const std::filesystem::path& home,
                                                    const std::filesystem::path& second = homebrew_uv);

// The report from the facts, with its refusal and warning rules.
AiCapabilityReport capability_report(const LocalAiStatus& status, bool uv_found, const HostFacts& facts);
AiCapabilityReport check_local_ai_capability(const std::filesystem::path& home,
                                             const std::filesystem::path& proc_root);

struct SetupStep {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
    std::chrono::seconds limit{0};
    // The installer this step runs must first match the pinned digest.
    std::optional<std::filesystem::path> checked_installer;

    bool operator==(const SetupStep&) const = default;
};

// Every step the set-up will run, in order, built before the first one runs.
std::vector<SetupStep> build_setup_steps(const std::filesystem::path& home,
                                         const std::filesystem::path& scratch,
                                         const AiCapabilityReport& report,
                                         const std::optional<std::filesystem::path>& uv,
                                         const UvInstaller& installer);

// What the set-up works with, handed in by the service.
struct SetupContext {
    std::optional<std::filesystem::path> home;
    platform::DataLayout layout;
    AiJobSlot& slot;
    std::function<void(std::string_view)> emit_progress;
    UvInstaller installer;
    std::filesystem::path proc_root;
};

Result<SetupRunReply> run_local_ai_setup(const SetupContext& context);

// Removes the model's folder in the hub cache (a link in its place is removed, not followed);
// nothing when it is not there.
Status remove_local_ai_model(const std::filesystem::path& home);

}  // namespace quorvex::ai

namespace quorvex::json {

template <>
struct RecordTraits<ai::AiCapabilityReport> {
    using R = ai::AiCapabilityReport;
    static constexpr std::string_view name = "AiCapabilityReport";
    static constexpr auto fields = std::make_tuple(
        field("appleSilicon", &R::apple_silicon), field("memoryGb", &R::memory_gb),
        field("freeDiskGb", &R::free_disk_gb), field("neededDiskGb", &R::needed_disk_gb),
        field("uvFound", &R::uv_found), field("mfluxFound", &R::mflux_found),
        field("modelDownloaded", &R::model_downloaded), field("alreadySetUp", &R::already_set_up),
        field("refusal", &R::refusal), field("warnings", &R::warnings));
};

template <>
struct RecordTraits<ai::SetupRunReply> {
    using R = ai::SetupRunReply;
    static constexpr std::string_view name = "SetupRunReply";
    static constexpr auto fields =
        std::make_tuple(field("modelDownloadedBySetup", &R::model_downloaded_by_setup));
};

}  // namespace quorvex::json
