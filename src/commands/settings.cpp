// "get_setting" and "set_setting": the front end's own preferences in the settings table.
#include "commands/settings.gen.h"

namespace quorvex::commands {

Result<std::optional<std::string>> get_setting(db::SettingsStore& service, GetSettingArgs args) {
    return service.read(args.key);
}

Status set_setting(db::SettingsStore& service, SetSettingArgs args) {
    return service.write(args.key, args.value);
}

}  // namespace quorvex::commands
