/*
 * Puts the AI studio's operations behind one object that holds the job slot, the key store, the
 * settings and the data layout, and leaves the work to free functions of the module. Picture
 * generation and the set-up get the same slot, so they compete for one claim, and cancelling
 * reaches whichever holds it. Progress goes out as an event, while key changes are also written to
 * the activity log.
 */
#include "ai/service.h"

#include "ai/fill_picture.h"
#include "platform/paths.h"
#include "state/app.h"
#include "state/app_ctx.h"

namespace quorvex::ai {

// The log and the app are held by reference, so both must outlive the service; the key store is
// owned.
AiService::AiService(platform::DataLayout layout, state::ActivityLog& activity_log, state::App& app,
                     std::unique_ptr<KeyStore> keys, AiSettings settings)
    : layout_(std::move(layout)),
      activity_log_(activity_log),
      app_(app),
      keys_(std::move(keys)),
      settings_(std::move(settings)) {}

void AiService::emit_progress(std::string_view line) const {
    emit_ai_progress(app_.events, line);
}

Result<OpenAiKeyState> AiService::connect_openai_key(std::string_view key) {
    auto stored = store_openai_key(*keys_, key);
    if (!stored) return fail(AppError::invalid_input(std::move(stored.error())));
    // Which key is never said: the log may be shown or exported.
    state::push_activity_log(activity_log_, "OpenAI key connected");
    return std::move(*stored);
}

// The request to stop does not wait, so the job may still be winding down while the key is
// removed.
Result<OpenAiKeyState> AiService::disconnect_openai_key() {
    // Whatever AI job runs may be using the key: it is asked to stop first.
    (void)slot_.request_ai_cancel();
    auto removed = remove_openai_key(*keys_);
    if (!removed) return fail(AppError::message(std::move(removed.error())));
    state::push_activity_log(activity_log_, "OpenAI key disconnected");
    return std::move(*removed);
}

tl::expected<std::optional<std::string>, std::string> AiService::read_openai_key() {
    // The ai:: prefix is needed: inside the class the bare name finds this member, which takes no
    // argument.
    return ai::read_openai_key(*keys_);
}

Result<AiStatusReply> AiService::status() {
    const auto home = platform::home_dir();
    if (!home) return fail(AppError::message(std::string(home_not_found)));
    AiStatusReply reply;
    reply.local = local_ai_status(*home);
    // The status is never refused over the keyring: a read failure shows as not connected.
    auto key = ai::read_openai_key(*keys_);
    reply.openai = key_state(key ? *key : std::nullopt);
    return reply;
}

Result<std::vector<std::uint8_t>> AiService::generate(const AiGenerateRequest& request) {
    // The key is handed over as a function, so the key store is not read until the worker asks for
    // it. The lambdas capture this, which holds because the context lives only for this blocking
    // call.
    const GenerateContext context{
        platform::home_dir(),
        layout_,
        slot_,
        [this](std::string_view line) { emit_progress(line); },
        [this](const std::string& line) { state::push_activity_log(activity_log_, line); },
        settings_.openai,
        [this] { return ai::read_openai_key(*keys_); }};
    return ai_generate_worker(context, request);
}

Result<AiCapabilityReport> AiService::setup_check() const {
    const auto home = platform::home_dir();
    if (!home) return fail(AppError::message(std::string(home_not_found)));
    return check_local_ai_capability(*home, settings_.proc_root);
}

Result<SetupRunReply> AiService::setup_run() {
    // A missing home folder is passed on as an empty optional; the set-up itself turns it into the
    // error.
    return run_local_ai_setup({platform::home_dir(), layout_, slot_,
                               [this](std::string_view line) { emit_progress(line); }, settings_.uv_installer,
                               settings_.proc_root});
}

Status AiService::remove_model() const {
    const auto home = platform::home_dir();
    if (!home) return fail(AppError::message(std::string(home_not_found)));
    return remove_local_ai_model(*home);
}

Result<std::vector<std::uint8_t>> AiService::read_fill_picture(std::string_view path) const {
    return ai::read_fill_picture(path);
}

}  // namespace quorvex::ai
