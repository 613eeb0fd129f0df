/* The least a title edit costs: read each file's last 128 bytes, put "X" in the title
 * field and write the block back. */
#define _XOPEN_SOURCE 700 /* pread and pwrite */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        int fd = open(argv[i], O_RDWR);
        struct stat st;
        unsigned char tag[128];
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 128 ||
            pread(fd, tag, 128, st.st_size - 128) != 128) {
            perror(argv[i]);
            status = 1;
            if (fd >= 0) {
                close(fd);
            }
            continue;
        }
        memset(tag + 3, 0, 30);
        tag[3] = 'X';
        if (pwrite(fd, tag, 128, st.st_size - 128) != 128) {
            perror(argv[i]);
            status = 1;
        }
        close(fd);
    }
    return status;
}
