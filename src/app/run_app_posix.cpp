// The window program on POSIX: the entry, with the window in a module of its own. Qt and what it
// pulls in (ICU among them) take some 18 MiB and most of the start-up time to map and relocate,
// and the command-line scan uses none of it, so the executable links no Qt and loads the
// module only when the window is wanted.
#include "app/app.h"
#include "app/window_module.h"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>

namespace ostrel {

namespace {

// Only the module beside the executable is ever loaded: a bare name would be looked for along
// LD_LIBRARY_PATH and the system's folders, a relative one in the working folder, and a library
// of that name left in either would run as the window.
std::string module_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        return {};
    }
    return (exe.parent_path() / OSTREL_WINDOW_MODULE).string();
}

int cannot_open(const std::string& reason) {
    std::fprintf(stderr, "OstrelDiskCleaner: the window cannot be opened: %s\n", reason.c_str());
    std::fflush(stderr);
    return 1;
}

int open_window(int argc, char** argv) {
    const std::string path = module_path();
    if (path.empty()) {
        return cannot_open("the program's own folder is unknown (/proc/self/exe)");
    }
    // RTLD_NOW: a library or symbol that the module lacks is reported here, before any window,
    // not as a crash part way. The module is never unloaded: the window ends the process.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = ::dlerror();
        return cannot_open(error != nullptr ? error : path);
    }
    auto* entry =
        reinterpret_cast<decltype(&ostrel_window_main)>(::dlsym(module, _window_entry_name));
    if (entry == nullptr) {
        ::dlclose(module);
        return cannot_open(path + " has no " + _window_entry_name);
    }
    return entry(argc, argv);
}

} // namespace

} // namespace ostrel

int main(int argc, char** argv) {
    return ostrel::main(argc, argv, ostrel::open_window);
}
