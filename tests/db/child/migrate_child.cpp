// Opens and migrates the database at argv[1] as start-up does. With argv[2] naming a migration
// and argv[3] a marker path, it stops inside that migration's transaction (after its SQL ran,
// before its ledger row), creates the marker and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "db/open.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE [PAUSE_AT_VERSION MARKER]\n", argv[0]);
        return 2;
    }
    quorvex::db::MigrationHooks hooks;
    if (argc == 4) {
        const std::string pause_at = argv[2];
        const std::string marker = argv[3];
        hooks.after_batch = [pause_at, marker](std::string_view version) -> quorvex::Status {
            if (version == pause_at) {
                std::ofstream(marker) << version;
                for (;;) pause();
            }
            return {};
        };
    }
    auto conn = quorvex::db::open_database(argv[1], hooks);
    if (!conn) {
        std::fprintf(stderr, "failed to open database: %s\n", conn.error().message().c_str());
        return 1;
    }
    return 0;
}
