#pragma once
// The invoke key: the secret every command from a page must carry, minted once per process by
// the shell that serves the page. The desktop shell hands it to its web view in a page script;
// the loopback shell's pages carry no key (the page is opened at "/#key=KEY" and sends it back
// as the "X-Quorvex-Key" header), since any local program can read what it serves.
#include <string>
#include <string_view>

namespace quorvex::lib {

// A new key: 16 bytes of the operating system's entropy source as 20 Z85 characters. A source
// that gives no bytes stops the process: no page may run without a key.
std::string mint_invoke_key();

// Whether `given` is the key, compared in time independent of where the texts differ. An empty
// key never matches.
bool invoke_key_matches(std::string_view given, std::string_view key);

// The page script that gives the front end's bridge the key as window.__QUORVEX_INVOKE_KEY__
// (read-only), for a shell that injects scripts into its own web view.
std::string invoke_key_script(std::string_view key);

}  // namespace quorvex::lib
