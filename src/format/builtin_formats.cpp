#include "format/report_format.h"

#include <cstdio>

#include "format/check_report.h"

namespace tunelisk {

// The runs of spaces line the values up: column 10 in the tag report, column 14 in the
// technical one.
const char file_line_format[] = "File: %F\n";
const char tag_format[] =
    "Title:   %-30t Track: %n\n"
    "Artist:  %a\n"
    "Album:   %-30l Year:  %y\n"
    "Comment: %-30c Genre: %g [%G]\n";
const char technical_format[] =
    "Media Type:  MPEG %2.1v Layer %L\n"
    "Audio:       %r KB/s, %qKHz (%o)\n"
    "Emphasis:    %e\n"
    "CRC:         %E\n"
    "Copyright:   %C\n"
    "Original:    %O\n"
    "Padding:     %p\n"
    "Length:      %m:%02s\n";

namespace {

enum class shown_when { tag_or_technical, tag, technical };

struct builtin_report {
    const char* format;
    shown_when when;
};

// The reports printed when no format is given, in their order; the technical ones ask for -x
// and a header that was found.
constexpr builtin_report builtin_reports[] = {
    {file_line_format, shown_when::tag_or_technical},
    {tag_format, shown_when::tag},
    {technical_format, shown_when::technical},
};

// Whether the report can print for some file of this run, so the scan serves it.
int shown_in_run(const builtin_report& report, const report_settings& settings) {
    return report.when != shown_when::technical || settings.show_technical != 0;
}

int shown_for_file(const builtin_report& report, const report_settings& settings,
                   const media_file& file) {
    const int technical = settings.show_technical != 0 && file.header_found != 0;
    switch (report.when) {
        case shown_when::tag_or_technical:
            return file.tag_found != 0 || technical;
        case shown_when::tag:
            return file.tag_found != 0;
        case shown_when::technical:
            return technical;
    }
    return 0;
}

// -C alone prints the check's lines and nothing else.
int only_check_lines(const report_settings& settings, int check) {
    return check != 0 && settings.show_technical == 0;
}

}  // namespace

void scan_builtin_needs(const report_settings& settings, int check, int& warn_missing_tag,
                        scan_depth& depth, int& rescan_on_vbr) {
    if (only_check_lines(settings, check)) {
        return;
    }
    for (const builtin_report& report : builtin_reports) {
        if (shown_in_run(report, settings) != 0) {
            scan_format_needs(report.format, warn_missing_tag, depth, rescan_on_vbr,
                              settings.vbr_display);
        }
    }
}

int print_builtin_reports(const report_settings& settings, const media_file& file, std::FILE* out) {
    const int checked = file.check.verdict != check_verdict::not_checked;
    if (only_check_lines(settings, checked)) {
        print_check_lines(file, out, settings.shown);
        return 0;
    }
    for (const builtin_report& report : builtin_reports) {
        if (shown_for_file(report, settings, file) != 0) {
            const int status =
                expand_format(report.format, file, settings.vbr_display, out, settings.shown);
            if (status != 0) {
                return status;
            }
        }
    }
    if (checked) {
        print_check_lines(file, out, settings.shown);
    }
    (void)std::fputs("\n", out);  // every file's report ends in an empty line
    return 0;
}

}  // namespace tunelisk
