/*
 * Builds two fixed printer jobs by appending blocks to one growing byte buffer. Each job leaves
 * packet mode first, wraps its remote commands in enter/exit envelopes, puts a doubled reset
 * before the first and the last envelope, and ends with the one that holds JE. Order is part of
 * the output, so moving an append changes the job.
 */
#include "protocol/remote.h"

namespace quorvex::protocol {

namespace {

void remote_append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

void reset_twice(Bytes& out) {
    remote_append(out, esc_init());
    remote_append(out, esc_init());
}

// ENTER REMOTE1, the commands, EXIT.
void remote_block(Bytes& out, std::initializer_list<Bytes> commands) {
    remote_append(out, enter_remote_mode());
    for (const Bytes& c : commands) remote_append(out, c);
    remote_append(out, exit_remote_mode());
}

Bytes command(std::string_view code, std::initializer_list<std::uint8_t> data) {
    const Bytes bytes(data);
    return remote_command(code, bytes);
}

}  // namespace

Bytes head_clean_stream() {
    Bytes out = exit_packet_mode();
    reset_twice(out);
    remote_block(out, {command("CH", {0x00})});
    reset_twice(out);
    remote_block(out, {remote_command("JE")});
    return out;
}

Bytes nozzle_check_stream() {
    Bytes out = exit_packet_mode();
    reset_twice(out);
    remote_block(out, {remote_js(), command("PP", {0x01, 0xFE}),
                       command("EX", {0x00, 0x00, 0x00, 0x33, 0xFF, 0x01, 0x00}), command("NC", {0x10})});
    for (std::uint8_t b : {0x0D, 0x0A, 0x0D, 0x0A}) out.push_back(b);
    remote_block(out, {command("VI", {0x00}), remote_ld()});
    // The form feed follows the exit of the second envelope, so it is sent outside remote mode.
    out.push_back(0x0C);
    reset_twice(out);
    remote_block(out, {remote_command("JE")});
    return out;
}

}  // namespace quorvex::protocol
