// quorvex-web: the application's back end and front end served over HTTP on 127.0.0.1, so the
// real front end can be driven in a browser against the real back end.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/z85.h"
#include "commands/dispatcher.h"
#include "state/app.h"
#include "web/http_server.h"
#include "web/loopback.h"
#include "web/web_shell.h"

int main() {
    using namespace quorvex;
    return web::run_web_shell();
}
