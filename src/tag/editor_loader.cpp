#include "tag/tag_editor.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exit_bits.h"
#include "tag/editor_module.h"

namespace tunelisk {
namespace {

// Where the module sits relative to the program's folder, installed and in the build tree. Both
// come from the program's own file, never from the environment or the arguments, so no input
// can choose the code that runs.
constexpr const char* module_places[] = {TUNELISK_EDITOR_FROM_BINDIR "/", ""};

[[noreturn]] void give_up(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error loading the tag editor: %s\n", reason.c_str());
    std::exit(exit_open_failed);
}

std::string program_folder() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof self)) {
        give_up(std::string("/proc/self/exe: ") + (n < 0 ? std::strerror(errno) : "Name too long"));
    }
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// The first place that holds the module; the process ends when none does.
std::string module_path() {
    const std::string folder = program_folder();
    std::string installed;
    int installed_errno = 0;
    for (const char* place : module_places) {
        std::string path = folder + place + editor_module_file;
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
            return path;
        }
        if (installed.empty()) {
            installed = path;
            installed_errno = errno;
        }
    }
    give_up(installed + ": " + std::strerror(installed_errno));
}

edit_tag_function load_editor() {
    void* module = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* reason = module == nullptr ? dlerror() : nullptr;
    if (module == nullptr) {
        give_up(reason != nullptr ? reason : "the module cannot be opened");  // names the file
    }
    void* symbol = dlsym(module, edit_tag_symbol);
    if (symbol == nullptr) {
        give_up(std::string(edit_tag_symbol) + " is missing from the module");
    }
    return reinterpret_cast<edit_tag_function>(symbol);
}

}  // namespace

void run_tag_editor(const char* path, int file_number, int file_count, tag_v1& tag) {
    // Kept for the run: every file of one run is edited on the same screen.
    static edit_tag_function edit = load_editor();
    edit(path, file_number, file_count, tag);
}

}  // namespace tunelisk
