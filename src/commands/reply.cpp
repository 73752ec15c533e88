/*
 * Gives error text its JSON string form for the wire, leaving other bodies unchanged.
 */
#include "commands/reply.h"

namespace quorvex::commands {

std::string Reply::wire_json() const {
    if (kind != Kind::Error) return body;
    std::string out;
    json::append_string(out, body);
    return out;
}

}  // namespace quorvex::commands
