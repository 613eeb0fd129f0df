// Tag reading, storing and re-reading over arbitrary bytes. The first input byte chooses whether
// the loaded tag is stored as it is or first overwritten with fields taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/byte_stream.h"
#include "core/records.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "tag/tag_file.h"

using namespace tunelisk;
using tunelisk::fuzz::input_reader;
using tunelisk::fuzz::require;

namespace {

// A text of up to `width` input bytes; a zero byte read ends it, as in a tag buffer.
void take_text(input_reader& in, char* field, int width) {
    // The field must have width + 1 bytes; clearing them all leaves a terminator even after a text
    // of full width.
    std::memset(field, 0, static_cast<size_t>(width) + 1);
    // The remainder runs from 0 to width: for a year, a byte of 9 gives 9 % 5 = 4 characters.
    int length = in.take() % (width + 1);
    for (int i = 0; i < length; ++i) {
        field[i] = static_cast<char>(in.take());
    }
}

// Spelled out so that the expectation does not depend on the locale, as isspace would.
int is_posix_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What a stored text reads back as: at most `width` bytes of it, trailing white space dropped.
void expected_text(const char* stored, int width, char* out) {
    // The cut to width comes before the trimming, so a space that becomes last through the cut is
    // dropped too. With width 28, white space at the 28th byte goes even if text follows it.
    size_t n = strnlen(stored, static_cast<size_t>(width));
    while (n > 0 && is_posix_space(stored[n - 1])) {
        --n;
    }
    std::memcpy(out, stored, n);
    out[n] = 0;
}

// The returned record points to the caller's stream, which works on the caller's bytes, so both
// must outlive it. The audio size starts as the whole size, and load_tag takes a found tag off it.
media_file load(byte_stream& stream, std::vector<uint8_t>& bytes) {
    open_memory_stream(stream, bytes);
    media_file file = fresh_media_file();
    file.path = "fuzz.mp3";
    file.stream = &stream;
    file.audio_bytes = static_cast<int64_t>(bytes.size());
    load_tag(file);
    return file;
}

void check_text(const char* read_back, const char* stored, int width, const char* promise) {
    // Room for the widest field, 30 characters, and its terminator.
    char want[31];
    expected_text(stored, width, want);
    require(std::strcmp(read_back, want) == 0, promise);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    input_reader in{data + 1, size - 1};
    const int overwrite = data[0] & 1;
    // The file is made of the same bytes the overwriting fields are read from. A one-byte input
    // gives an empty file, which still goes through the round trip.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const int64_t file_bytes = static_cast<int64_t>(bytes.size());
    byte_stream stream;
    media_file file = load(stream, bytes);
    const int64_t audio_bytes = file.audio_bytes;
    if (overwrite) {
        take_text(in, file.tag.title, 30);
        take_text(in, file.tag.artist, 30);
        take_text(in, file.tag.album, 30);
        take_text(in, file.tag.year, 4);
        take_text(in, file.tag.comment, 30);
        file.tag.track = in.take();
        file.tag.genre = in.take();
    }
    // Copies taken before store_tag changes the bytes; the later checks compare with these.
    const tag_v1 stored = file.tag;
    const std::vector<uint8_t> audio(bytes.begin(), bytes.begin() + audio_bytes);

    require(store_tag(file) == 0, "storing to memory succeeds");
    // Holds whether a tag was replaced or added: 200 bytes stay 200 if they ended in a tag, and
    // become 328 if not.
    require(static_cast<int64_t>(bytes.size()) == audio_bytes + 128, "one tag after the audio");
    require(std::equal(audio.begin(), audio.end(), bytes.begin()), "audio bytes kept");
    // Evaluated after the store, so tag_found must still tell what the load found.
    require(file_bytes == (file.tag_found ? audio_bytes + 128 : audio_bytes), "size as loaded");

    byte_stream again_stream;
    media_file again = load(again_stream, bytes);
    require(again.tag_found == 1 && again.audio_bytes == audio_bytes, "the stored tag is found");
    check_text(again.tag.title, stored.title, 30, "title round trip");
    check_text(again.tag.artist, stored.artist, 30, "artist round trip");
    check_text(again.tag.album, stored.album, 30, "album round trip");
    check_text(again.tag.year, stored.year, 4, "year round trip");
    // A non-zero track takes the last two of the 30 comment bytes, a zero and the number, so 28
    // characters remain.
    check_text(again.tag.comment, stored.comment, stored.track != 0 ? 28 : 30,
               "comment round trip");
    require(again.tag.track == stored.track, "track round trip");
    require(again.tag.genre == stored.genre, "genre round trip");

    require(remove_tag(again) == 0, "removing from memory succeeds");
    // The size returns to that of the audio, not of the input, since a tag in the input was
    // replaced by the stored one. Checking it first matters because std::equal reads as many bytes
    // as audio holds.
    require(static_cast<int64_t>(bytes.size()) == audio_bytes, "removal cuts exactly the tag");
    require(std::equal(audio.begin(), audio.end(), bytes.begin()), "removal keeps the audio");
    return 0;
}
