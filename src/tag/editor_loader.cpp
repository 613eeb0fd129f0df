#include "tag/editor_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tag/editor_module.h"
#include "tag/module_check.h"

namespace tunelisk {
namespace {

// Says why the module cannot be used; returns null for the loader to pass on.
edit_tag_function give_up(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error loading the tag editor: %s\n", reason.c_str());
    return nullptr;
}

// The one place the module is loaded from, fixed when the program was built: beside the program
// in the build tree, the installed folder for every other copy. Never a place found from where
// the program lies, which anyone may choose by copying it.
std::string module_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    const int in_build_tree = n > 0 && n < static_cast<ssize_t>(sizeof self) &&
                              std::string(self, static_cast<size_t>(n)) == TUNELISK_BUILD_PROGRAM;
    return std::string(in_build_tree ? TUNELISK_BUILD_MODULE_DIR : TUNELISK_INSTALLED_MODULE_DIR) +
           "/" + editor_module_file;
}

// dlerror's text without the descriptor's name it begins with.
std::string loader_reason(const std::string& opened) {
    const char* reason = dlerror();
    std::string text = reason != nullptr ? reason : "the module cannot be opened";
    if (text.starts_with(opened + ": ")) {
        text.erase(0, opened.size() + 2);
    }
    return text;
}

// The module's entry, or null after its message.
edit_tag_function load_editor() {
    const std::string path = module_path();
    const char* refused = nullptr;
    const int fd = open_trusted_module(path.c_str(), getuid(), refused);
    if (fd < 0) {
        return give_up(path + ": " + refused);
    }
    // Loaded through the descriptor checked, so the name cannot be pointed elsewhere meanwhile.
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    void* module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const std::string reason = loader_reason(opened);
        (void)close(fd);
        return give_up(path + ": " + reason);
    }
    (void)close(fd);  // the mapping stays
    void* symbol = dlsym(module, edit_tag_symbol);
    if (symbol == nullptr) {
        return give_up(std::string(edit_tag_symbol) + " is missing from the module");
    }
    return reinterpret_cast<edit_tag_function>(symbol);
}

}  // namespace

int run_tag_editor(const char* path, int file_number, int file_count, tag_v1& tag) {
    std::fflush(stdout);  // earlier reports must not land inside the form
    // Kept for the run: every file of one run is edited on the same screen.
    static edit_tag_function edit = nullptr;
    if (edit == nullptr) {
        edit = load_editor();
    }
    if (edit == nullptr) {
        return 1;
    }
    edit(path, file_number, file_count, tag);
    return 0;
}

}  // namespace tunelisk
