/* Does nothing, but loads the curses library as a program with a terminal form must:
 * the floor for start-up time. */
#include <curses.h>

int main(int argc, char** argv) {
    (void)argv;
    if (argc > 1000) {
        initscr(); /* never runs; keeps the library a real dependency */
    }
    return 0;
}
