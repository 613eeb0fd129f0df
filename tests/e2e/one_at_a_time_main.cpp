#include "cli/driver.h"

// The program reading one file at a time, to compare with the reading ahead on threads.
int main(int argc, char** argv) {
    return tunelisk::run_tunelisk(argc, argv, 0);
}
