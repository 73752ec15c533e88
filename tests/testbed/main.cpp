// quorvex-web-testbed: quorvex-web whose USB printers replay the recorded exchange named by
// QUORVEX_TESTBED_FIXTURE. It starts like quorvex-web (same port variable, same ready line).
#include <cstdio>
#include <cstdlib>

#include "replay.h"
#include "web/web_shell.h"

int main() {
    using namespace quorvex;
    const char* path = std::getenv("QUORVEX_TESTBED_FIXTURE");
    if (!path || !*path) {
        std::fprintf(stderr, "QUORVEX_TESTBED_FIXTURE names no fixture\n");
        return 2;
    }
    auto fixture = testbed::load_replay_fixture(path);
    if (!fixture) {
        std::fprintf(stderr, "%s: %s\n", path, fixture.error().c_str());
        return 2;
    }
    return web::run_web_shell(testbed::replay_openers(*fixture));
}
