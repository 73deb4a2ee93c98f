/*
 * Passes the command line to run_app and returns its result as exit status.
 */
#include "host_app.h"

int main(int argc, char** argv) {
    return quorvane::run_app(argc, argv);
}
