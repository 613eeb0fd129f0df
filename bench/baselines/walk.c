/* Walks every MPEG audio Layer III frame of each file given and counts them: the floor for a
 * full scan. It reads 256 KiB at a time with pread, or with -m sequential / -m populate maps
 * the file (madvise MADV_SEQUENTIAL, or MAP_POPULATE) and walks the mapping. */
#define _GNU_SOURCE /* MAP_POPULATE */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { buffer_bytes = 256 * 1024, header_bytes = 4 };

static uint8_t buffer[buffer_bytes];

/* The frame's length from its four header bytes, or 0 when they are no Layer III header. */
static int frame_length(const uint8_t* h) {
    static const int kbps[2][16] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    };
    static const int hz[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 0x06) != 0x02) {
        return 0;
    }
    int version = (h[1] >> 3) & 3, rate = h[2] >> 4, sampling = (h[2] >> 2) & 3;
    if (version == 1 || rate == 0 || rate == 15 || sampling == 3) {
        return 0;
    }
    int mpeg1 = version == 3;
    return (mpeg1 ? 144000 : 72000) * kbps[mpeg1][rate] / hz[version][sampling] + ((h[2] >> 1) & 1);
}

/* Frames in bytes [0, n): a header, then a skip by its length; one byte on anything else. */
static long walk_bytes(const uint8_t* p, int64_t n, int64_t* at) {
    long frames = 0;
    int64_t i = *at;
    while (i + header_bytes <= n) {
        int length = frame_length(p + i);
        if (length > 0) {
            ++frames;
            i += length;
        } else {
            ++i;
        }
    }
    *at = i;
    return frames;
}

static long walk_pread(int fd) {
    long frames = 0;
    int64_t start = 0;
    for (;;) {
        ssize_t got = pread(fd, buffer, buffer_bytes, start);
        if (got < header_bytes) {
            return frames;
        }
        int64_t at = 0;
        frames += walk_bytes(buffer, got, &at);
        start += at; /* the next read starts at the first byte not yet walked */
    }
}

static long walk_mapped(int fd, int populate) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        return 0;
    }
    uint8_t* p = mmap(NULL, (size_t)st.st_size, PROT_READ,
                      MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
    if (p == MAP_FAILED) {
        return -1;
    }
    if (!populate) {
        (void)madvise(p, (size_t)st.st_size, MADV_SEQUENTIAL);
    }
    int64_t at = 0;
    long frames = walk_bytes(p, st.st_size, &at);
    munmap(p, (size_t)st.st_size);
    return frames;
}

int main(int argc, char** argv) {
    int first = 1, mode = 0; /* 0 pread, 1 mapped sequential, 2 mapped populated */
    if (argc > 2 && strcmp(argv[1], "-m") == 0) {
        mode = strcmp(argv[2], "populate") == 0 ? 2 : 1;
        first = 3;
    }
    int status = 0;
    long total = 0;
    for (int i = first; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) {
            perror(argv[i]);
            status = 1;
            continue;
        }
        long frames = mode == 0 ? walk_pread(fd) : walk_mapped(fd, mode == 2);
        if (frames < 0) {
            perror(argv[i]);
            status = 1;
        }
        total += frames;
        close(fd);
    }
    printf("%ld frames\n", total);
    return status;
}
