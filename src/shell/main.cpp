// quorvex: the desktop application. The process entry does one thing: it runs the shell.
#include "shell/run.h"

int main() {
    quorvex::shell::run();
}
