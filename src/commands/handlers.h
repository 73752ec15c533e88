#pragma once
// Each command group's registration, called from register_all_handlers.
namespace quorvex::commands {

class HandlerTable;

void register_settings_handlers(HandlerTable& table);
void register_artwork_handlers(HandlerTable& table);
void register_shop_handlers(HandlerTable& table);

}  // namespace quorvex::commands
