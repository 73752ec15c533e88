// quorvex-testbed: the desktop program whose updater asks QUORVEX_TEST_UPDATE_ENDPOINT (plain HTTP
// to 127.0.0.1 accepted) and trusts QUORVEX_TEST_UPDATE_PUBKEY (base64 of a minisign public-key
// file) in place of the build's settings. Everything else is the shipped shell.
#include <cstdio>
#include <cstdlib>

#include "shell/run.h"

int main() {
    using namespace quorvex;
    const char* endpoint = std::getenv("QUORVEX_TEST_UPDATE_ENDPOINT");
    const char* key = std::getenv("QUORVEX_TEST_UPDATE_PUBKEY");
    if (!endpoint || !*endpoint || !key || !*key) {
        std::fprintf(stderr,
                     "QUORVEX_TEST_UPDATE_ENDPOINT and QUORVEX_TEST_UPDATE_PUBKEY name no update feed\n");
        return 2;
    }
    config::UpdaterConfig feed;
    feed.endpoints = {endpoint};
    feed.pubkey = key;
    shell::run({feed});
}
