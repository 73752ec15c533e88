// The AI studio's commands: making a picture, the local engine's set-up, the job slot's Stop, the OpenAI key,
// what each engine can do now and the fill tool's picture. The work is the ai module's.
#include "commands/ai.gen.h"

namespace quorvex::commands {

Result<bool> ai_cancel(ai::AiService& service, AiCancelArgs) {
    return service.cancel();
}

Result<ai::OpenAiKeyState> ai_connect_openai_key(ai::AiService& service, AiConnectOpenaiKeyArgs args) {
    return service.connect_openai_key(args.key);
}

Result<ai::OpenAiKeyState> ai_disconnect_openai_key(ai::AiService& service, AiDisconnectOpenaiKeyArgs) {
    return service.disconnect_openai_key();
}

Result<std::vector<std::uint8_t>> ai_generate(ai::AiService& service, AiGenerateArgs args) {
    return service.generate(args.request);
}

Result<std::vector<std::uint8_t>> ai_read_fill_picture(ai::AiService& service, AiReadFillPictureArgs args) {
    return service.read_fill_picture(args.path);
}

Result<ai::AiCapabilityReport> ai_setup_check(ai::AiService& service, AiSetupCheckArgs) {
    return service.setup_check();
}

Result<ai::SetupRunReply> ai_setup_run(ai::AiService& service, AiSetupRunArgs) {
    return service.setup_run();
}

Status ai_remove_model(ai::AiService& service, AiRemoveModelArgs) {
    return service.remove_model();
}

Result<ai::AiStatusReply> ai_status(ai::AiService& service, AiStatusArgs) {
    return service.status();
}

}  // namespace quorvex::commands
