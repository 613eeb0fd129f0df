/* Benchmark inputs built from the frames of real encoder output.
 *
 *   make_inputs pick FILE...                     prints "cbr PATH" and "vbr PATH": the sources
 *                                                with the longest clean frame run of one bit rate
 *                                                and of several, MPEG-1 preferred as the common
 *                                                kind of file
 *   make_inputs stream SRC SECONDS OUT [bare]    SRC's audio frames repeated to SECONDS, tagged;
 *                                                behind SRC's Xing/Info frame, its counts, music
 *                                                length and CRCs set to the new stream's; bare:
 *                                                no such frame, as a pipe gets the stream
 *   make_inputs library CBR VBR COUNT DIR        DIR/0000.mp3 ...: 100-300 KiB of audio, from
 *                                                CBR and VBR by turns, and a tag each; one file
 *                                                in ten of either kind has a 200-400 KiB block
 *                                                of non-0xFF bytes in front
 *   make_inputs retag COUNT DIR                  puts back the tags that library wrote
 *
 * The frame walk is written here from the standards' tables, apart from the program measured. */
#define _XOPEN_SOURCE 700 /* pread and pwrite */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

struct source {
    uint8_t* bytes;
    long size;
    long* starts;   /* offsets of the audio frames, the Xing/Info/VBRI frame left out */
    long header_at; /* that frame, when the run begins with one */
    long header_length;
    long* lengths;
    long count;
    int samples_per_frame;
    int sample_rate_hz;
    int bitrate_count; /* distinct bit rates among the audio frames */
    int is_mpeg1;
};

static const int kbps[2][16] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
static const int rates_hz[3][3] = {
    {22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};

/* Length of the Layer III frame whose header starts at p, or 0. */
static long frame_length(const uint8_t* p, long left, int* rate_hz, int* samples, int* index) {
    if (left < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return 0;
    }
    int version = (p[1] & 0x10) ? ((p[1] >> 3) & 1) : 2; /* 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5 */
    if ((p[1] & 0x18) == 0x08 || ((p[1] >> 1) & 3) != 1) {
        return 0;
    }
    int bi = p[2] >> 4;
    int si = (p[2] >> 2) & 3;
    if (bi == 0 || bi == 15 || si == 3) {
        return 0;
    }
    int hz = rates_hz[version][si];
    int per_frame = version == 1 ? 1152 : 576;
    *rate_hz = hz;
    *samples = per_frame;
    *index = bi;
    return (long)(per_frame / 8) * kbps[version == 1][bi] * 1000 / hz + ((p[2] >> 1) & 1);
}

static int is_info_frame(const uint8_t* p, long length) {
    for (long i = 4; i + 4 <= length && i < 64; ++i) {
        if (!memcmp(p + i, "Xing", 4) || !memcmp(p + i, "Info", 4) || !memcmp(p + i, "VBRI", 4)) {
            return 1;
        }
    }
    return 0;
}

static uint8_t* slurp(const char* path, long* size) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        exit(1);
    }
    fseek(f, 0, SEEK_END);
    *size = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t* b = malloc((size_t)*size + 1);
    if (!b || fread(b, 1, (size_t)*size, f) != (size_t)*size) {
        fprintf(stderr, "%s: cannot read\n", path);
        exit(1);
    }
    fclose(f);
    return b;
}

/* The longest run of chained frames in the file; 0 when it has fewer than 8 audio frames. */
static int load_source(const char* path, struct source* s) {
    memset(s, 0, sizeof *s);
    s->bytes = slurp(path, &s->size);
    s->starts = malloc(sizeof(long) * (size_t)(s->size / 20 + 1));
    s->lengths = malloc(sizeof(long) * (size_t)(s->size / 20 + 1));
    long best_from = 0, best_count = 0;
    long at = 0;
    while (at < s->size) {
        int hz, spf, bi;
        long n = 0, p = at;
        int hz0 = 0;
        long len;
        while ((len = frame_length(s->bytes + p, s->size - p, &hz, &spf, &bi)) > 0 &&
               p + len <= s->size && (hz0 == 0 || hz == hz0)) {
            hz0 = hz;
            ++n;
            p += len;
        }
        if (n > best_count) {
            best_count = n;
            best_from = at;
        }
        at = n > 0 ? p : at + 1;
    }
    long p = best_from;
    int seen[16] = {0};
    for (long i = 0; i < best_count; ++i) {
        int hz, spf, bi;
        long len = frame_length(s->bytes + p, s->size - p, &hz, &spf, &bi);
        if (i == 0 && is_info_frame(s->bytes + p, len)) {
            s->header_at = p;
            s->header_length = len;
        } else {
            s->starts[s->count] = p;
            s->lengths[s->count] = len;
            ++s->count;
            s->sample_rate_hz = hz;
            s->samples_per_frame = spf;
            s->is_mpeg1 = spf == 1152;
            if (!seen[bi]) {
                seen[bi] = 1;
                ++s->bitrate_count;
            }
        }
        p += len;
    }
    return s->count >= 8;
}

static void put_all(int fd, const void* from, long n) {
    const uint8_t* b = from;
    while (n > 0) {
        ssize_t put = write(fd, b, (size_t)n);
        if (put <= 0) {
            perror("write");
            exit(1);
        }
        b += put;
        n -= put;
    }
}

static void text_field(uint8_t* to, const char* text, int width) {
    memset(to, ' ', (size_t)width);
    memcpy(to, text, strlen(text) < (size_t)width ? strlen(text) : (size_t)width);
}

/* A v1.1 tag whose fields depend only on the file's number, so retag can rebuild it. */
static void make_tag(uint8_t tag[128], long number) {
    char title[32];
    snprintf(title, sizeof title, "Track %04ld", number);
    memcpy(tag, "TAG", 3);
    text_field(tag + 3, title, 30);
    text_field(tag + 33, "Bench Artist", 30);
    text_field(tag + 63, "Bench Album", 30);
    text_field(tag + 93, "2024", 4);
    text_field(tag + 97, "made for timing", 28);
    tag[125] = 0;
    tag[126] = (uint8_t)(number % 255 + 1);
    tag[127] = (uint8_t)(number % 148);
}

/* CRC-16 of the reflected polynomial 0xA001: the LAME extension's music and tag CRCs. */
static uint16_t crc_a001(uint16_t crc, const uint8_t* p, long n) {
    static uint16_t table[256];
    if (table[1] == 0) {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = (uint16_t)i;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c & 1) ? (uint16_t)((c >> 1) ^ 0xA001) : (uint16_t)(c >> 1);
            }
            table[i] = c;
        }
    }
    for (long i = 0; i < n; ++i) {
        crc = (uint16_t)((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    }
    return crc;
}

static void put_be32(uint8_t* to, unsigned long v) {
    for (int i = 0; i < 4; ++i) {
        to[i] = (uint8_t)(v >> (24 - 8 * i));
    }
}

/* Sets a Xing/Info frame's counts to the stream after it, and its LAME extension's music
 * length, music CRC and tag CRC; the TOC, delay and padding stay the source's. */
static void patch_header(uint8_t* h, long length, long frames, long bytes, uint16_t music_crc) {
    long x = 4;
    while (x + 8 <= length && x < 64 && memcmp(h + x, "Xing", 4) && memcmp(h + x, "Info", 4)) {
        ++x;
    }
    if (x + 8 > length || x >= 64) {
        return; /* VBRI: left as it is */
    }
    const unsigned flags = (unsigned)h[x + 7];
    long p = x + 8;
    if (flags & 1) {
        put_be32(h + p, (unsigned long)frames);
        p += 4;
    }
    if (flags & 2) {
        put_be32(h + p, (unsigned long)bytes);
        p += 4;
    }
    p += (flags & 4) ? 100 : 0;
    p += (flags & 8) ? 4 : 0;
    if (p + 36 > length || !((h[p] >= 'A' && h[p] <= 'Z') || (h[p] >= 'a' && h[p] <= 'z'))) {
        return;
    }
    put_be32(h + p + 28, (unsigned long)bytes);
    h[p + 32] = (uint8_t)(music_crc >> 8);
    h[p + 33] = (uint8_t)music_crc;
    const uint16_t tag_crc = crc_a001(0, h, p + 34);
    h[p + 34] = (uint8_t)(tag_crc >> 8);
    h[p + 35] = (uint8_t)tag_crc;
}

/* Writes frames of s from frame `first` on, cyclically, until `enough` says stop; with `crc`,
 * also their music CRC and, in `frames`, their count. */
static long write_frames(int fd, const struct source* s, long first, long max_bytes,
                         double max_seconds, uint16_t* crc, long* frames) {
    long written = 0;
    double seconds = 0;
    for (long i = first;; ++i) {
        long k = i % s->count;
        if ((max_bytes > 0 && written + s->lengths[k] > max_bytes) ||
            (max_seconds > 0 && seconds >= max_seconds)) {
            break;
        }
        put_all(fd, s->bytes + s->starts[k], s->lengths[k]);
        if (crc) {
            *crc = crc_a001(*crc, s->bytes + s->starts[k], s->lengths[k]);
            ++*frames;
        }
        written += s->lengths[k];
        seconds += (double)s->samples_per_frame / s->sample_rate_hz;
    }
    return written;
}

static int create(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        perror(path);
        exit(1);
    }
    return fd;
}

static int pick(int argc, char** argv) {
    const char* best[2] = {0, 0};
    long score[2] = {0, 0};
    for (int i = 0; i < argc; ++i) {
        struct source s;
        int usable = load_source(argv[i], &s);
        free(s.bytes);
        free(s.starts);
        free(s.lengths);
        if (!usable) {
            continue;
        }
        int kind = s.bitrate_count > 1;
        long rank = s.is_mpeg1 * 1000000000L + s.count;
        if (rank > score[kind]) {
            score[kind] = rank;
            best[kind] = argv[i];
        }
    }
    if (best[0]) {
        printf("cbr %s\n", best[0]);
    }
    if (best[1]) {
        printf("vbr %s\n", best[1]);
    }
    return 0;
}

static int stream(const char* src, double seconds, const char* out, int bare) {
    struct source s;
    if (!load_source(src, &s)) {
        fprintf(stderr, "%s: no usable frames\n", src);
        return 1;
    }
    int fd = create(out);
    uint8_t* header = NULL;
    if (s.header_length > 0 && !bare) {
        header = malloc((size_t)s.header_length);
        memcpy(header, s.bytes + s.header_at, (size_t)s.header_length);
        put_all(fd, header, s.header_length);
    }
    uint16_t crc = 0;
    long frames = 0;
    const long audio = write_frames(fd, &s, 0, 0, seconds, &crc, &frames);
    if (header) {
        patch_header(header, s.header_length, frames, s.header_length + audio, crc);
        if (pwrite(fd, header, (size_t)s.header_length, 0) != s.header_length) {
            perror(out);
            return 1;
        }
        free(header);
    }
    uint8_t tag[128];
    make_tag(tag, 0);
    put_all(fd, tag, 128);
    return close(fd) != 0;
}

static int library(const char* cbr, const char* vbr, long count, const char* dir) {
    struct source s[2];
    if (!load_source(cbr, &s[0]) || !load_source(vbr, &s[1])) {
        fprintf(stderr, "no usable frames in the sources\n");
        return 1;
    }
    static uint8_t front[400 * 1024];
    uint32_t lcg = 12345;
    for (long i = 0; i < (long)sizeof front; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        uint8_t b = (uint8_t)(lcg >> 16);
        front[i] = b == 0xFF ? 0xFE : b;
    }
    for (long n = 0; n < count; ++n) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%04ld.mp3", dir, n);
        int fd = create(path);
        if (n % 20 == 3 || n % 20 == 8) {
            put_all(fd, front, 200 * 1024 + (n * 7919) % (200 * 1024));
        }
        const struct source* from = &s[n % 2];
        long audio = 100 * 1024 + (n * 104729) % (200 * 1024);
        write_frames(fd, from, (n * 13) % from->count, audio, 0, NULL, NULL);
        uint8_t tag[128];
        make_tag(tag, n);
        put_all(fd, tag, 128);
        if (close(fd) != 0) {
            perror(path);
            return 1;
        }
    }
    return 0;
}

static int retag(long count, const char* dir) {
    for (long n = 0; n < count; ++n) {
        char path[4096];
        snprintf(path, sizeof path, "%s/%04ld.mp3", dir, n);
        int fd = open(path, O_RDWR);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 128) {
            perror(path);
            return 1;
        }
        uint8_t tag[128];
        make_tag(tag, n);
        if (pwrite(fd, tag, 128, st.st_size - 128) != 128) {
            perror(path);
            return 1;
        }
        close(fd);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "pick")) {
        return pick(argc - 2, argv + 2);
    }
    if ((argc == 5 || (argc == 6 && !strcmp(argv[5], "bare"))) && !strcmp(argv[1], "stream")) {
        return stream(argv[2], atof(argv[3]), argv[4], argc == 6);
    }
    if (argc == 6 && !strcmp(argv[1], "library")) {
        return library(argv[2], argv[3], atol(argv[4]), argv[5]);
    }
    if (argc == 4 && !strcmp(argv[1], "retag")) {
        return retag(atol(argv[2]), argv[3]);
    }
    fprintf(stderr, "usage: make_inputs pick|stream|library|retag ...\n");
    return 2;
}
