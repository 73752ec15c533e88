#include "commands/dispatcher.h"
#include "commands/handlers.h"
#include "state/app.h"

// Each module's handlers, registered into the one table.
namespace quorvex::commands {
namespace {

Reply quit_ack(Call&) {
    state::quit_acknowledged.exchange(true, std::memory_order_seq_cst);
    return Reply::null();
}

}  // namespace

void register_all_handlers(HandlerTable& table) {
    table.set(CommandId::quit_ack, &quit_ack);
    register_settings_handlers(table);
    register_artwork_handlers(table);
    register_shop_handlers(table);
}

}  // namespace quorvex::commands
