/*
 * Runs the driver with its default reader limit and returns its status.
 */
#include "cli/driver.h"

int main(int argc, char** argv) {
    return tunelisk::run_tunelisk(argc, argv);
}
