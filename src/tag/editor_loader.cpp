#include "tag/editor_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tag/editor_module.h"

namespace tunelisk {
namespace {

// Where the module sits relative to the program's folder, installed and in the build tree. Both
// come from the program's own file, never from the environment or the arguments, so no input
// can choose the code that runs.
constexpr const char* module_places[] = {TUNELISK_EDITOR_FROM_BINDIR "/", ""};

// Says why the module cannot be used; returns null for the loader to pass on.
edit_tag_function give_up(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error loading the tag editor: %s\n", reason.c_str());
    return nullptr;
}

// The program's folder with its trailing slash, or empty after its message.
std::string program_folder() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof self)) {
        (void)give_up(std::string("/proc/self/exe: ") +
                      (n < 0 ? std::strerror(errno) : "Name too long"));
        return {};
    }
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// The first place that holds the module, or empty after its message.
std::string module_path() {
    const std::string folder = program_folder();
    if (folder.empty()) {
        return {};
    }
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
    (void)give_up(installed + ": " + std::strerror(installed_errno));
    return {};
}

// The module's entry, or null after its message.
edit_tag_function load_editor() {
    const std::string path = module_path();
    if (path.empty()) {
        return nullptr;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        return give_up(reason != nullptr ? reason : "the module cannot be opened");  // names it
    }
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
