// "get_setting" and "set_setting": the front end's own preferences in the settings table.
#include "commands/dispatcher.h"
#include "commands/handlers.h"
#include "db/settings.h"
#include "state/app_ctx.h"

namespace quorvex::commands {
namespace {

Reply get_setting(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(key, call.text("key"));
    return Reply::of(db::read_setting(ctx->db, key));
}

Reply set_setting(Call& call) {
    QUORVEX_ARG(ctx, call.app_ctx());
    QUORVEX_ARG(key, call.text("key"));
    QUORVEX_ARG(value, call.text("value"));
    return Reply::of(db::write_setting(ctx->db, key, value));
}

}  // namespace

void register_settings_handlers(HandlerTable& table) {
    table.set(CommandId::get_setting, &get_setting);
    table.set(CommandId::set_setting, &set_setting);
}

}  // namespace quorvex::commands
