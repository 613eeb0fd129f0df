/* Reads each file given to its end and drops the bytes: the floor for any whole-file walk. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char buffer[128 * 1024];

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            perror(argv[i]);
            status = 1;
            continue;
        }
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }
    return status;
}
