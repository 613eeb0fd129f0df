/* What a sampled look at a file needs at the least: 64 KiB at its start, 4 KiB at three
 * points inside and its last 128 bytes, over every file given in one process. */
#define _XOPEN_SOURCE 700 /* pread and pwrite */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[64 * 1024];

int main(int argc, char** argv) {
    int status = 0;
    long sum = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            perror(argv[i]);
            status = 1;
            continue;
        }
        sum += pread(fd, buffer, sizeof buffer, 0);
        for (int k = 1; k <= 3; ++k) {
            sum += pread(fd, buffer, 4096, st.st_size / 4 * k);
        }
        if (st.st_size >= 128) {
            sum += pread(fd, buffer, 128, st.st_size - 128);
        }
        close(fd);
    }
    return status || sum < 0;
}
