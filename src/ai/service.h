#pragma once
// The `ai` module, file by file (its tier and uses are in src/README.md): the AI studio: the process's one AI
// job slot with its cancel flag and the "ai-progress" event (`job_slot`), the OpenAI key's shape and its
// reading, storing and removing (`openai_key`) in the key store (`key_store`: the Secret Service through
// libsecret, found by its two attributes, or a 0600 file in the data folder when no Secret Service answers),
// the local engine's identity and what of it is installed in the home folder (`local_status`), the one runner
// of the AI child processes with its cancel flag, time limit and progress line, the local tools' command line
// and the jobs' scratch folders in "ai-work" (`tool_runner`), the picture generation with its request, its
// checks in order, the local tools' run and the result's check (`generate`), the OpenAI images API through
// curl with the key on its standard input (`openai`) and the reading of its reply with the key's redaction
// (`openai_reply`), the local engine's set-up: the capability check from the proc root and `df`, the steps
// with the pinned uv installer, the model's removal (`setup`) and the readers of `cpuinfo`, `meminfo` and
// `df` (`host_facts`), the fill tool's picture read (`fill_picture`), `AiService` (the slot, the data layout,
// the activity log, the event sink and the key store).
//
// The AI studio's service: the process's one AI job slot, the data layout, the activity log, the
// event sink for progress and the store of the OpenAI key. Built once by the start-up step.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ai/generate.h"
#include "ai/job_slot.h"
#include "ai/key_store.h"
#include "ai/local_status.h"
#include "ai/openai.h"
#include "ai/openai_key.h"
#include "ai/setup.h"
#include "base/app_error.h"
#include "base/record.h"
#include "platform/data_layout.h"

namespace quorvex::state {
class ActivityLog;
struct App;
}  // namespace quorvex::state

namespace quorvex::ai {

// The reply of "ai_status": what each engine can do now.
struct AiStatusReply {
    LocalAiStatus local;
    OpenAiKeyState openai;

    bool operator==(const AiStatusReply&) const = default;
};

// Where the AI studio reaches outside: the OpenAI endpoint, the uv installer of the local set-up,
// and the proc root whose "cpuinfo" and "meminfo" the capability check reads.
struct AiSettings {
    OpenAiEndpoint openai;
    UvInstaller uv_installer;
    std::filesystem::path proc_root{"/proc"};
};

inline constexpr std::string_view home_not_found = "Your home folder could not be found.";

class AiService {
public:
    // `app` sends "ai-progress" to the windows; `keys` is where the OpenAI key is kept.
    AiService(platform::DataLayout layout, state::ActivityLog& activity_log, state::App& app,
              std::unique_ptr<KeyStore> keys, AiSettings settings);

    // The data directory's layout, where the AI jobs keep their scratch folders.
    const platform::DataLayout& layout() const { return layout_; }
    // The slot every AI job claims before it starts its work.
    AiJobSlot& job_slot() { return slot_; }
    // Asks the running AI job to stop; false when none runs. Never fails, never waits.
    bool cancel() { return slot_.request_ai_cancel(); }
    // The running job's progress line to every window; a failure to send is ignored.
    void emit_progress(std::string_view line) const;

    // Stores the key after testing its shape. Failures are invalid input ("Invalid input: …").
    // Blocks on the keyring.
    Result<OpenAiKeyState> connect_openai_key(std::string_view key);
    // Asks the running AI job to stop, then removes the key. Failures are plain messages.
    Result<OpenAiKeyState> disconnect_openai_key();
    // The key for a request, read now; none when no key is connected.
    tl::expected<std::optional<std::string>, std::string> read_openai_key();

    // The local engine in the home folder and the key's state; fails only when HOME is not set.
    // A keyring that cannot be read shows as not connected.
    Result<AiStatusReply> status();

    // Makes or edits a picture with the engine the request names; the PNG's bytes. Blocks while
    // the engine runs (until it ends, is stopped, or outlives its time limit).
    Result<std::vector<std::uint8_t>> generate(const AiGenerateRequest& request);

    // Whether this computer can run the local engine, and what the set-up would do.
    Result<AiCapabilityReport> setup_check() const;
    // Installs what the local engine lacks, step by step, and proves it with a test picture.
    Result<SetupRunReply> setup_run();
    // Removes the model from the hub cache.
    Status remove_model() const;

    // The picture the user chose for the fill tool (read_fill_picture).
    Result<std::vector<std::uint8_t>> read_fill_picture(std::string_view path) const;

private:
    platform::DataLayout layout_;
    state::ActivityLog& activity_log_;
    state::App& app_;
    std::unique_ptr<KeyStore> keys_;
    AiSettings settings_;
    AiJobSlot slot_;
};

}  // namespace quorvex::ai

namespace quorvex::json {

template <>
struct RecordTraits<ai::AiStatusReply> {
    using S = ai::AiStatusReply;
    static constexpr std::string_view name = "AiStatusReply";
    static constexpr auto fields = std::make_tuple(field("local", &S::local), field("openai", &S::openai));
};

}  // namespace quorvex::json
