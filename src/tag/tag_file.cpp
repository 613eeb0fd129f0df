#include "tag/tag_file.h"

namespace tunelisk {
// placeholder until tag access lands
int load_tag(media_file& file) { file.tag.genre = 255; return 0; }
int store_tag(media_file&) { return 0; }
int remove_tag(media_file&) { return 0; }
char* space_pad(char* text, int) { return text; }
char* trim_trailing_space(char* text) { return text; }
}  // namespace tunelisk
