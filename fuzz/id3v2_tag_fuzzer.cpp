// The ID3v2 reader on any bytes: it reads nothing past them (the copy is exactly their size), it
// keeps only well-formed UTF-8 texts that end in their buffers, and the record that shows them is
// one line of JSON text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/terminal_text.h"
#include "format/json_report.h"
#include "fuzz_check.h"
#include "tag/id3v2_tag.h"

using namespace tunelisk;
using tunelisk::fuzz::require;

namespace {

void require_text(const char* text, size_t bytes) {
    const size_t n = strnlen(text, bytes);
    require(n < bytes, "a kept text ends in its buffer");
    for (size_t at = 0; at < n;) {
        const int length = utf8_sequence_bytes(text + at, n - at);
        require(length > 0, "a kept text is well-formed UTF-8");
        at += static_cast<size_t>(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An odd first byte puts a header of the version and flags of the next two bytes in front of
    // the rest, so that most inputs reach the frames.
    std::vector<uint8_t> input;
    if (size >= 3 && (data[0] & 1)) {
        const size_t body = size - 3;
        const uint8_t header[10] = {'I',
                                    'D',
                                    '3',
                                    static_cast<uint8_t>(2 + data[1] % 3),
                                    0,
                                    data[2],
                                    static_cast<uint8_t>(body >> 21 & 0x7F),
                                    static_cast<uint8_t>(body >> 14 & 0x7F),
                                    static_cast<uint8_t>(body >> 7 & 0x7F),
                                    static_cast<uint8_t>(body & 0x7F)};
        input.assign(header, header + sizeof header);
        input.insert(input.end(), data + 3, data + size);
    } else {
        input.assign(data, data + size);
    }
    auto* bytes = static_cast<uint8_t*>(std::malloc(input.size() + 1));
    if (!input.empty()) {
        std::memcpy(bytes, input.data(), input.size());
    }
    media_file file = fresh_media_file();
    id3v2_fields& f = file.id3v2;
    const int readable = read_id3v2_tag(bytes, static_cast<int64_t>(input.size()), f);
    std::free(bytes);
    require(readable == f.readable && f.read == 1, "the result is the record's");
    for (const char* text : {f.title, f.artist, f.album, f.genre, f.comment}) {
        require_text(text, id3v2_text_bytes);
    }
    for (const char* text :
         {f.mp3gain_undo, f.mp3gain_minmax, f.replaygain_track, f.replaygain_album}) {
        require_text(text, id3v2_item_bytes);
    }
    require_text(f.year, id3v2_year_bytes + 1);
    require(!(f.present & id3v2_track) || f.track >= 0, "a track is a number");
    require(!(f.present & id3v2_itunsmpb) ||
                (f.itunsmpb_delay >= 0 && f.itunsmpb_padding >= 0 && f.itunsmpb_samples >= 0),
            "the gapless item's counts are not negative");

    // Shown beside a v1 tag made of the input's last bytes.
    file.path = "f.mp3";
    file.tag_found = 1;
    for (size_t i = 0; i < tag_text_bytes && i < size; ++i) {
        file.tag.title[i] = static_cast<char>(data[size - 1 - i] | 1);
    }
    file.tag.track = size > 0 ? data[0] : 0;
    file.tag.genre = size > 1 ? data[1] : 255;
    file.header_found = 1;
    file.header.version_id = 1;
    file.header.layer_code = 1;
    file.header.bitrate_index = 9;
    file.id3v2_bytes = static_cast<int64_t>(input.size());
    file.id3v2_version = 3;
    char* text = nullptr;
    size_t text_bytes = 0;
    std::FILE* out = open_memstream(&text, &text_bytes);
    require(out != nullptr, "a memory stream opens");
    print_json_record(file, out);
    std::fclose(out);
    require(text_bytes > 0 && std::memchr(text, '\n', text_bytes) == text + text_bytes - 1,
            "the record is one line");
    for (size_t at = 0; at < text_bytes;) {
        const int length = utf8_sequence_bytes(text + at, text_bytes - at);
        require(length > 0, "the record is UTF-8");
        at += static_cast<size_t>(length);
    }
    std::free(text);
    return 0;
}
