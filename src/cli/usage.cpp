/*
 * Writes the program's help texts to a stdio stream that the caller picks. The texts are constants
 * built into the program, so printing them needs no file, no allocation and no earlier set-up. The
 * help screen and the short banner both begin by calling the version printer, so their first line
 * is the same as the version output. Nothing is returned: a failed write shows only in the
 * stream's own error indicator, which a caller can test with ferror.
 */
#include "cli/usage.h"

#include <cstdio>

#include "core/version.h"

namespace tunelisk {

namespace {

// Printed character for character; 93 lines.
// clang-format off
constexpr char usage_text[] =
    "\ttunelisk [ -h | -G ]\n"
    "\n"
    "\ttunelisk [-x] [-F] [-r a|m|v] [-p FORMAT_STRING] file(s)\n"
    "\n"
    "\ttunelisk [-d] file(s)\n"
    "\n"
    "\ttunelisk [-i]  [-t title] [-a artist] [-l album] [-y year]\n"
    "\t\t[-c comment] [-n track] [-g genre] file(s)\n"
    "\n"
    "OPTIONS\n"
    "\t-a artist\tSpecify ID3 artist name\n"
    "\t-c comment\tSpecify ID3 comment\n"
    "\t-g genre\tSpecify ID3 genre (use -G for genre list)\n"
    "\t-l album\tSpecify ID3 album name\n"
    "\t-n track\tSpecify ID3 v1.1 track number\n"
    "\t-t title\tSpecify ID3 track title\n"
    "\t-y year\t\tSpecify ID3 copyright year\n"
    "\n"
    "\t-G\t\tDisplay valid genres\n"
    "\t-h\t\tDisplay this help page\n"
    "\t-x\t\tDisplay technical attributes of the MP3 file\n"
    "\t-r a|m|v\tReport bit rate of (VBR) files as:\n"
    "\t\ta - Average bit rate (float)\n"
    "\t\tm - Median bit rate (integer)\n"
    "\t\tv - Simply  use  the  word 'Variable' (string) [default]\n"
    "\n"
    "\t-i\t\tEdit ID3  tag  interactively\n"
    "\t-d\t\tDelete ID3 tag (if one exists)\n"
    "\t-f\t\tForce processing if file is not a standard MP3\n"
    "\t-F\t\tFull Scan (see man page for details)\n"
    "\t-j\t\tPrint one JSON record per file (JSON Lines)\n"
    "\t-P\t\tKeep the file's access and modification times\n"
    "\t-C\t\tCheck every frame and the encoder's checksums\n"
    "\t-R dir\tWrite a repaired copy of each file into dir\n"
    "\t--files0-from=FILE  Read the file names from FILE, each ended by NUL (- stdin)\n"
    "\t--summary\tEnd with a line of counts on standard error\n"
    "\n"
    "\n"
    "\t-p \"FORMAT_STRING\" Print FORMAT_STRING with substitutions\n"
    "\n"
    "\t\tConversion Specifiers\n"
    "\n"
    "\t\t%f\tFilename without the path (string)\n"
    "\t\t%F\tFilename with the path (string)\n"
    "\t\t%k\tFile size in KB (integer)\n"
    "\n"
    "\t\t%a\tArtist (string)\n"
    "\t\t%c\tComment (string)\n"
    "\t\t%g\tMusical genre (string)\n"
    "\t\t%G\tMusical genre (integer)\n"
    "\t\t%l\tAlbum name (string)\n"
    "\t\t%n\tTrack (integer)\n"
    "\t\t%t\tTrack Title (string)\n"
    "\t\t%y\tYear (string)\n"
    "\n"
    "\t\t%C\tCopyright flag (string)\n"
    "\t\t%e\tEmphasis (string)\n"
    "\t\t%E\tCRC Error protection (string)\n"
    "\t\t%L\tMPEG Layer (string)\n"
    "\t\t%O\tOriginal material flag (string)\n"
    "\t\t%o\tStereo/mono mode (string)\n"
    "\t\t%p\tPadding (string)\n"
    "\t\t%v\tMPEG Version (float)\n"
    "\n"
    "\t\t%u\tNumber of good audio frames (integer)\n"
    "\t\t%b\tNumber of corrupt audio frames (integer)\n"
    "\t\t%H\tXXH3-128 hash of the audio frames, as xxhsum -H2 (string)\n"
    "\t\t%Q\tSampling frequency in Hz (integer)\n"
    "\t\t%q\tSampling frequency in KHz (integer)\n"
    "\t\t%r\tBit  Rate  in  KB/s  (see also '-r')\n"
    "\n"
    "\t\t%m\tPlaying time: minutes only (integer)\n"
    "\t\t%s\tPlaying time: seconds only (integer)\n"
    "\t\t%S\tTotal playing time in seconds (integer)\n"
    "\n"
    "\t\t%%\tA single percent sign\n"
    "\n"
    "\t\tEscape Sequences\n"
    "\n"
    "\t\t\\n\tNewline\n"
    "\t\t\\t\tHorizontal tab\n"
    "\t\t\\v\tVertical tab\n"
    "\t\t\\b\tBackspace\n"
    "\t\t\\r\tCarriage Return\n"
    "\t\t\\f\tForm Feed\n"
    "\t\t\\a\tAudible Alert (terminal bell)\n"
    "\t\t\\xhh\tAny  arbitrary character specified by the\n"
    "\t\t\thexidecimal number hh\n"
    "\t\t\\ooo\tAny arbitrary character specified by  the\n"
    "\t\t\toctal number ooo\n"
    "\t\t\\\\\tA single backslash character\n"
    "\n"
    "This help screen is only a summary of command-line switches\n"
    "See the man page for complete documentation.\n"
    "\n";
// clang-format on

constexpr char authorship_text[] = "- reports MP3 technical attributes and edits ID3 v1 tags";

}  // namespace

// Writes exactly one line, ended by its newline. The other two printers build on that: whatever
// they write next starts at the left margin.
void print_version(std::FILE* out) {
    // Both texts are arguments, not the format, so a percent sign in either would print as itself.
    // The newline comes from the format because authorship_text has none.
    std::fprintf(out, "%s %s\n", version_text, authorship_text);
}

void print_usage(std::FILE* out) {
    print_version(out);
    // The first newline leaves an empty line under the version line; of the last two, one ends the
    // heading and the other leaves an empty line before the switches.
    std::fputs("\nUSAGE:\n\n", out);
    // Must not go through fprintf as a format: the text holds sequences such as "%f" and "%s",
    // which would be taken as conversions without arguments, and "%%" would shrink to one sign.
    // fputs adds no newline, so the screen ends with the text's own empty line.
    std::fputs(usage_text, out);
}

void print_banner(std::FILE* out) {
    print_version(out);
    // The command name is spelled out, so the hint reads the same whatever name or path the
    // program was started by.
    std::fputs("Run 'tunelisk -h' for help, or see the tunelisk(1) man page.\n", out);
}

}  // namespace tunelisk
