#pragma once

#include "core/records.h"

namespace tunelisk {

// The editor is a module of its own, linked with curses and opened only for -i, so that every
// other run starts without loading curses. It exports one C function of this type.
using edit_tag_function = void (*)(const char* path, int file_number, int file_count, tag_v1& tag);
constexpr const char editor_module_file[] = "tunelisk-editor.so";
constexpr const char edit_tag_symbol[] = "tunelisk_edit_tag";

}  // namespace tunelisk

// The module's entry; its contract is run_tag_editor's.
extern "C" void tunelisk_edit_tag(const char* path, int file_number, int file_count,
                                  tunelisk::tag_v1& tag);
