#include "tag/tag_editor.h"

namespace tunelisk {
// placeholder until the editor lands
void run_tag_editor(const char*, int, int, tag_v1&) {}
}  // namespace tunelisk
