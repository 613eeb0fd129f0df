/*
 * Media records are filled in by hand, without reading an MP3, and the JSON line printed for each
 * is compared as exact text, so key order, number formats and the choice between null and a value
 * are all pinned. Most record tests start from the sampled CBR record and change a few fields; the
 * others fill a fresh record. Both record lines and error lines are printed into a captured stream
 * and read back as one string.
 */
#include "format/json_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "support/capture.h"
#include "support/json_field.h"

namespace tunelisk {
namespace {

using test::captured;

// Zeroing the whole field first and copying at most bytes - 1 leaves a final zero byte: a longer
// text is cut, a shorter one is followed by zeros. The field must hold at least one byte, or bytes
// - 1 wraps round.
void set_text(char* field, size_t bytes, const char* text) {
    std::memset(field, 0, bytes);
    std::memcpy(field, text, std::min(std::strlen(text), bytes - 1));
}

// MPEG-1 Layer III, 128 kbit/s (index 9), 44100 Hz, joint stereo, no CRC, original, sampled:
// 10023 frames in 261 s; a v1.1 tag with track 5 and genre 17 (Rock).
media_file sampled_cbr() {
    media_file m = fresh_media_file();
    m.path = "songs/a.mp3";
    // The file less its 128-byte ID3v1 tag, 1048472 bytes; the frame count limits in
    // EncoderHeaderFields are worked out from this number.
    m.audio_bytes = 1048600 - 128;
    m.size_bytes = 1048600;
    m.tag_found = 1;
    set_text(m.tag.title, sizeof m.tag.title, "Say \"hi\" \\ now");
    set_text(m.tag.artist, sizeof m.tag.artist, "Mot\xF6rhead");
    set_text(m.tag.album, sizeof m.tag.album, "");
    set_text(m.tag.year, sizeof m.tag.year, "1999");
    set_text(m.tag.comment, sizeof m.tag.comment, "c");
    m.tag.track = 5;
    m.tag.genre = 17;
    m.header_found = 1;
    // Values go in by position. The fourth is the protection bit, which works in reverse: 1 here
    // prints "crc" false, 0 in the walked file prints true.
    m.header = frame_fields{0xFFE, 1, 1, 1, 9, 0, 0, 0, 1, 0, 0, 1, 0};
    m.mean_bitrate = 128.0F;
    m.duration_s = 261;
    // The expected duration_ms follows from this count and not from duration_s, which is printed
    // as stored. Changing the count therefore changes 261224 in the expected lines but leaves 261.
    m.frame_count = 10023;
    // A sampled scan has not seen each frame, so corrupt_frames, samples, header_mismatch and
    // bitrates are expected as null, where the full walk below gives values.
    m.scanned = scan_depth::sampled;
    return m;
}

std::string json_of(const media_file& m) {
    captured got;
    print_json_record(m, got.out());
    return got.text();
}

TEST(JsonReport, SampledFileWithTag) {
    EXPECT_EQ(
        "{\"file\":\"songs/a.mp3\",\"size_bytes\":1048600,"
        "\"tag\":{\"version\":\"1.1\",\"title\":\"Say \\\"hi\\\" \\\\ now\","
        "\"artist\":\"Mot\xC3\xB6rhead\",\"album\":\"\",\"year\":\"1999\",\"comment\":\"c\","
        "\"track\":5,\"genre\":17,\"genre_name\":\"Rock\"},"
        "\"audio\":{\"mpeg_version\":1,\"layer\":3,\"bitrate_kbps\":128,\"vbr\":false,"
        "\"mean_bitrate_kbps\":128.000000,\"median_bitrate_kbps\":null,\"sampling_hz\":44100,"
        "\"mode\":\"joint stereo\",\"crc\":false,\"copyright\":false,\"original\":true,"
        "\"padding\":false,\"emphasis\":\"none\",\"frames\":10023,\"corrupt_frames\":null,"
        "\"duration_s\":261,\"scan\":\"sampled\",\"encoder_header\":null,"
        "\"bitrate_mode\":\"cbr\",\"samples\":null,\"gapless_samples\":null,\"gapless_source\":"
        "null,"
        // 10023 frames of 417 bytes at 128 kbit/s: 261224.4375 ms.
        "\"duration_ms\":261224,\"duration_source\":\"estimate\",\"header_mismatch\":null,"
        "\"bitrates\":null,\"stream_start\":0,\"audio_end\":0,\"leading_junk_bytes\":0,"
        "\"id3v2\":null,\"ape_bytes\":null,\"lyrics3_bytes\":null,\"tag_plus_bytes\":0}}\n",
        json_of(sampled_cbr()));
}

// MPEG-2.5 walked in full: median index 9 is 80 kbit/s at this version, index 0 is 11025 Hz,
// and a mean stored as 147.2 in single precision prints as -r a prints it.
TEST(JsonReport, WalkedVariableFileWithoutTag) {
    media_file m = fresh_media_file();
    m.path = "b.mp3";
    m.audio_bytes = 4000;
    m.size_bytes = 4000;
    // No tag is marked as found, so the line has "tag":null whatever the tag's own fields hold.
    m.tag.genre = 255;
    m.header_found = 1;
    m.header = frame_fields{0xFFE, 2, 1, 0, 9, 0, 1, 0, 3, 0, 1, 0, 1};
    // This makes bitrate_kbps null although the header still carries index 9: a single rate would
    // mislead for a variable stream.
    m.is_vbr = 1;
    m.mean_bitrate = 147.2F;
    m.duration_s = 30;
    m.frame_count = 500;
    m.bad_frame_count = 2;
    m.scanned = scan_depth::full;
    // Each of these frames holds 576 samples, so 500 of them give the 288000 samples expected
    // below.
    m.counted.at_rate[2][0] = 500;  // MPEG-2.5 at 11025 Hz
    // These slots are not header indexes: slot 8 counts 80 kbit/s, the rate that header index 9
    // means at this version. The two counts add up to the 500 frames, and the line lists the lower
    // rate first.
    m.counted.at_kbps[10] = 200;    // 112 kbit/s
    m.counted.at_kbps[8] = 300;     // 80 kbit/s
    m.stream_start = 10;
    m.walk_end = 3990;
    m.audio_end = 3990;
    EXPECT_EQ(
        "{\"file\":\"b.mp3\",\"size_bytes\":4000,\"tag\":null,"
        "\"audio\":{\"mpeg_version\":2.5,\"layer\":3,\"bitrate_kbps\":null,\"vbr\":true,"
        "\"mean_bitrate_kbps\":147.199997,\"median_bitrate_kbps\":80,\"sampling_hz\":11025,"
        "\"mode\":\"mono\",\"crc\":true,\"copyright\":true,\"original\":false,"
        "\"padding\":true,\"emphasis\":\"50/15 microsecs\",\"frames\":500,"
        "\"corrupt_frames\":2,\"duration_s\":30,\"scan\":\"full\",\"encoder_header\":null,"
        // 288000 samples at 11025 Hz: 26122.45 ms.
        "\"bitrate_mode\":\"vbr\",\"samples\":288000,\"gapless_samples\":null,\"gapless_source\":"
        "null,"
        "\"duration_ms\":26122,\"duration_source\":\"walk\",\"header_mismatch\":[],"
        "\"bitrates\":{\"80\":300,\"112\":200},\"stream_start\":10,\"audio_end\":3990,"
        "\"leading_junk_bytes\":10,\"id3v2\":null,\"ape_bytes\":null,\"lyrics3_bytes\":null,"
        "\"tag_plus_bytes\":0}}\n",
        json_of(m));
}

// The part of the line from "encoder_header" to "samples".
std::string header_part(const std::string& line) {
    // The cut stops before "samples", so bitrate_mode is included and can be checked with the
    // header. If "encoder_header" were absent, substr would throw and the test would fail there;
    // if "samples" were absent, the rest of the line would be returned.
    const size_t from = line.find("\"encoder_header\"");
    return line.substr(from, line.find(",\"samples\"") - from);
}

TEST(JsonReport, EncoderHeaderFields) {
    media_file m = sampled_cbr();
    m.audio_end = m.audio_bytes;
    m.first_frame = m.header;
    // A reference into m, so each later change to h shows in the next json_of(m). The steps build
    // on one another, and moving one changes what the following checks see.
    encoder_header& h = m.encoder;
    h.kind = encoder_header_kind::xing;
    // Optional values carry a flag of their own. The byte count and the quality are not flagged
    // here, so both are expected as null.
    h.frames_given = 1;
    h.frames = 10022;
    h.toc_given = 1;
    // With an extension, tag_crc_ok is a plain false when the CRC is not confirmed; the VBRI
    // header below has no extension and gives null instead.
    h.extension_found = 1;
    set_text(h.encoder, sizeof h.encoder, "LAME3.100");
    h.vbr_method = 3;
    h.lowpass_hz = 19500;
    h.encoder_delay = 576;
    h.encoder_padding = 1000;
    h.music_bytes = 4000000;
    // The peak is fixed point with 23 fractional bits: 3189957 / 8388608 = 0.38027251 to eight
    // decimals.
    h.peak_raw = 3189957;  // 0.380272507...
    h.track_gain_given = 1;
    h.track_gain_tenths_db = -72;
    h.album_gain_given = 1;
    h.album_gain_tenths_db = 5;
    EXPECT_EQ(
        "\"encoder_header\":{\"kind\":\"Xing\",\"frames\":10022,\"bytes\":null,\"toc\":true,"
        "\"quality\":null,\"encoder\":\"LAME3.100\",\"vbr_method\":3,\"lowpass_hz\":19500,"
        "\"encoder_delay\":576,\"encoder_padding\":1000,\"music_bytes\":4000000,"
        "\"replay_gain\":{\"peak\":0.38027251,\"track_db\":-7.2,\"album_db\":0.5},"
        "\"tag_crc_ok\":false},\"bitrate_mode\":\"vbr\"",
        header_part(json_of(m)));
    // Sampled: the header's count gives the samples, 10022 x 1152, less 1576.
    const std::string line = json_of(m);
    // The duration is that of the gapless samples: 11543768 / 44100 Hz is 261.763 s. The untrimmed
    // 11545344 would give 261799 ms, so this also shows that delay and padding are taken off
    // first.
    EXPECT_NE(
        std::string::npos,
        line.find("\"samples\":11545344,\"gapless_samples\":11543768,\"gapless_source\":\"lame\","
                  "\"duration_ms\":261763,\"duration_source\":\"header\""));
    // A count that no stream of these bytes could hold is no source: 2^32 - 1 frames of at least
    // 104 bytes (32 kbit/s at 44100 Hz). The estimate: 10023 x 417 x 8 bits / 128 = 261224.4 ms.
    h.frames = 4294967295;
    EXPECT_NE(std::string::npos,
              json_of(m).find("\"samples\":null,\"gapless_samples\":null,\"gapless_source\":null,"
                              "\"duration_ms\":261224,\"duration_source\":\"estimate\""));
    // 10081 frames of 104 bytes are 1048424 of the 1048472 bytes: they could be the stream's.
    h.frames = 10081;
    EXPECT_NE(std::string::npos, json_of(m).find("\"duration_source\":\"header\""));
    // One frame more passes the stream's 1048472 bytes by 56, so the pair of checks fixes the
    // limit to a single frame.
    h.frames = 10082;  // 1048528 bytes
    EXPECT_NE(std::string::npos, json_of(m).find("\"duration_source\":\"estimate\""));
    h.frames = 10022;

    // A raw peak of 0 counts as no peak, so with both gains unflagged the whole object becomes
    // null.
    h.peak_raw = 0;
    h.track_gain_given = 0;
    h.album_gain_given = 0;
    EXPECT_NE(std::string::npos, json_of(m).find("\"replay_gain\":null"));
    // A gain of zero is still a gain: the flag decides, not the value, and it prints as 0.0.
    h.track_gain_given = 1;
    h.track_gain_tenths_db = 0;
    EXPECT_NE(
        std::string::npos,
        json_of(m).find("\"replay_gain\":{\"peak\":null,\"track_db\":0.0,\"album_db\":null}"));

    // Replacing the whole header drops the LAME fields set above, so those a VBRI header lacks
    // must print as null and not keep old values.
    encoder_header vbri{};
    vbri.kind = encoder_header_kind::vbri;
    vbri.frames_given = 1;
    vbri.frames = 10;
    vbri.bytes_given = 1;
    vbri.bytes = 5000;
    vbri.quality_given = 1;
    vbri.quality = 75;
    m.encoder = vbri;
    EXPECT_EQ(
        "\"encoder_header\":{\"kind\":\"VBRI\",\"frames\":10,\"bytes\":5000,\"toc\":false,"
        "\"quality\":75,\"encoder\":null,\"vbr_method\":null,\"lowpass_hz\":null,"
        "\"encoder_delay\":null,\"encoder_padding\":null,\"music_bytes\":null,"
        "\"replay_gain\":null,\"tag_crc_ok\":null},\"bitrate_mode\":\"cbr\"",
        header_part(json_of(m)));
}

TEST(JsonReport, LayoutAroundTheFrames) {
    media_file m = sampled_cbr();
    // An ID3v2 tag of 2048 bytes, then an APEv2 tag of 100, then 52 bytes of junk; at the end an
    // APEv2 tag of 300, a Lyrics3 block and a TAG+ block.
    m.id3v2_bytes = 2048;
    // Both front tags together, 2048 + 100. Junk is what lies between them and the first frame:
    // 2200 - 2148 = 52.
    m.front_tags_bytes = 2148;
    m.id3v2_version = 2;
    m.stream_start = 2200;
    m.audio_end = 1048000;
    // One sum for both APEv2 tags, 100 in front and 300 at the end.
    m.ape_bytes = 400;
    m.lyrics3_bytes = 172;
    m.tag_plus_bytes = 227;
    const std::string line = json_of(m);
    EXPECT_NE(std::string::npos,
              line.find("\"stream_start\":2200,\"audio_end\":1048000,\"leading_junk_bytes\":52,"
                        "\"id3v2\":{\"version\":\"2.2\",\"bytes\":2048},\"ape_bytes\":400,"
                        "\"lyrics3_bytes\":172,\"tag_plus_bytes\":227}}\n"))
        << line;
}

TEST(JsonReport, NoTagNoAudio) {
    media_file m = fresh_media_file();
    m.path = "x";
    m.audio_bytes = 5;
    m.size_bytes = 5;
    m.tag.genre = 255;
    // Even a full scan gives no audio object when no frame header was found.
    m.scanned = scan_depth::full;
    EXPECT_EQ("{\"file\":\"x\",\"size_bytes\":5,\"tag\":null,\"audio\":null}\n", json_of(m));
}

// The check's object is there only for a checked file, and its "ok" is the file's verdict,
// which a problem the list could only count makes damaged too.
TEST(JsonReport, CheckFollowsTheVerdict) {
    struct verdict_case {
        const char* name;
        check_verdict verdict;
        int64_t not_kept;
        std::string ok;
    };
    // The damaged case has an empty problem list and only a count of 2, so "ok" cannot be derived
    // from the list alone. "missing" stands for a key that is not in the line, as distinct from
    // null.
    const verdict_case cases[] = {
        {"not checked", check_verdict::not_checked, 0, "missing"},
        {"ok", check_verdict::ok, 0, "true"},
        {"damaged", check_verdict::damaged, 2, "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media_file m = sampled_cbr();
        m.check.verdict = c.verdict;
        m.check.problems.not_kept = c.not_kept;
        const std::string line = json_of(m);
        EXPECT_EQ(c.ok, test::json_field(line, "ok"));
        EXPECT_EQ(c.verdict == check_verdict::not_checked ? "missing" : std::to_string(c.not_kept),
                  test::json_field(line, "problems_not_kept"));
    }
}

// Tag bytes are Latin-1 characters; JSON escapes quote, backslash and every control character.
TEST(JsonReport, TagBytesAsLatin1) {
    struct byte_case {
        const char* in;
        const char* want;
    };
    const byte_case cases[] = {
        {"\x01", "\\u0001"},
        {"\t\n\r", "\\u0009\\u000a\\u000d"},
        {"\x1b[2J", "\\u001b[2J"},
        {"\x1f", "\\u001f"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"/", "/"},
        {"\x7f", "\\u007f"},
        {"\x80", "\\u0080"},
        {"\x85\x9f", "\\u0085\\u009f"},
        {"\xa0", "\xC2\xA0"},
        {"\xe9", "\xC3\xA9"},
        {"\xff", "\xC3\xBF"},
        {"\xC3\xB6", "\xC3\x83\xC2\xB6"},  // UTF-8 in a tag is two Latin-1 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        media_file m = sampled_cbr();
        set_text(m.tag.title, sizeof m.tag.title, c.in);
        const std::string json = json_of(m);
        // The key in front and the quote and comma behind make the match cover the whole value, so
        // extra characters on either side fail.
        EXPECT_NE(std::string::npos, json.find(std::string("\"title\":\"") + c.want + "\","))
            << json;
    }
}

TEST(JsonReport, VersionTrackAndGenreName) {
    struct tag_case {
        int track;
        int genre;
        const char* want;
    };
    // Track 0 means that there is no track, which makes the version 1.0 and the track null; 255 is
    // the largest a byte holds. Genres 147 and 148 sit on either side of the end of the named
    // ones: an unnamed number is still printed, with a null name.
    const tag_case cases[] = {
        {0, 255,
         "\"version\":\"1.0\",\"title\":\"T\",\"artist\":\"\",\"album\":\"\","
         "\"year\":\"\",\"comment\":\"\",\"track\":null,\"genre\":255,\"genre_name\":null}"},
        {1, 0,
         "\"version\":\"1.1\",\"title\":\"T\",\"artist\":\"\",\"album\":\"\","
         "\"year\":\"\",\"comment\":\"\",\"track\":1,\"genre\":0,\"genre_name\":\"Blues\"}"},
        {255, 147,
         "\"version\":\"1.1\",\"title\":\"T\",\"artist\":\"\",\"album\":\"\","
         "\"year\":\"\",\"comment\":\"\",\"track\":255,\"genre\":147,"
         "\"genre_name\":\"Synthpop\"}"},
        {0, 148,
         "\"version\":\"1.0\",\"title\":\"T\",\"artist\":\"\",\"album\":\"\","
         "\"year\":\"\",\"comment\":\"\",\"track\":null,\"genre\":148,\"genre_name\":null}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        media_file m = fresh_media_file();
        m.path = "t";
        m.tag_found = 1;
        m.audio_bytes = 0;
        m.size_bytes = 128;
        set_text(m.tag.title, sizeof m.tag.title, "T");
        m.tag.track = static_cast<uint8_t>(c.track);
        m.tag.genre = static_cast<uint8_t>(c.genre);
        EXPECT_EQ(std::string("{\"file\":\"t\",\"size_bytes\":128,\"tag\":{") + c.want +
                      ",\"audio\":null}\n",
                  json_of(m));
    }
}

// A UTF-8 name is kept; any other byte becomes U+FFFD and the exact name follows in hex.
TEST(JsonReport, FileNames) {
    struct name_case {
        const char* name;
        const char* want;
    };
    // Escaping a control character does not count as a change of the name, so file_bytes appears
    // only where U+FFFD was put in. In the last case C0 AF is an overlong form and ED A0 80 a
    // surrogate, both invalid in UTF-8; each of the five bytes gets its own U+FFFD.
    const name_case cases[] = {
        {"Mot\xC3\xB6rhead.mp3", "{\"file\":\"Mot\xC3\xB6rhead.mp3\",\"error\":\"E\"}\n"},
        {"\xF0\x9F\x8E\xB5", "{\"file\":\"\xF0\x9F\x8E\xB5\",\"error\":\"E\"}\n"},
        {"a\"b\\c\x1b", "{\"file\":\"a\\\"b\\\\c\\u001b\",\"error\":\"E\"}\n"},
        {"c1\xC2\x85\x7f", "{\"file\":\"c1\\u0085\\u007f\",\"error\":\"E\"}\n"},
        {"a\xF6.mp3",
         "{\"file\":\"a\xEF\xBF\xBD.mp3\",\"file_bytes\":\"61f62e6d7033\",\"error\":\"E\"}\n"},
        {"\xC0\xAF\xED\xA0\x80",
         "{\"file\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
         "\"file_bytes\":\"c0afeda080\",\"error\":\"E\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured got;
        print_json_error(c.name, "E", got.out());
        EXPECT_EQ(c.want, got.text());
    }
}

// Names far longer than the line buffer pass whole.
TEST(JsonReport, LongName) {
    // The line is compared whole, so a piece lost or repeated where the buffer is emptied would
    // show.
    const std::string name(5000, 'n');
    captured got;
    print_json_error(name.c_str(), "No such file or directory", got.out());
    EXPECT_EQ("{\"file\":\"" + name + "\",\"error\":\"No such file or directory\"}\n", got.text());
}

}  // namespace
}  // namespace tunelisk
