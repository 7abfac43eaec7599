// Preloaded into WebKit's processes through LD_PRELOAD, which the GTK module
// sets for them (see engine_preload.h for why). It stands in for the C
// library's madvise and drops the core-file advice in WebKit's own
// programs; in anything else it passes every call on and, unless that is
// the sandbox launcher starting one of them, takes itself out of
// LD_PRELOAD, so that it reaches no further.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine_preload.h"

namespace {

using Madvise = int (*)(void*, size_t, int);

Madvise system_madvise = nullptr;
bool in_engine = false;

// Until the constructor has run (a library constructor before this one may
// call madvise), calls go through unchanged.
Madvise resolve() {
    if (system_madvise == nullptr) system_madvise = reinterpret_cast<Madvise>(dlsym(RTLD_NEXT, "madvise"));
    return system_madvise;
}

std::string_view own_program(char* buffer, size_t size) {
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    return n > 0 ? varnel::base_name({buffer, static_cast<size_t>(n)}) : std::string_view{};
}

// As much of the command line as fits; a sandbox launcher's is short.
std::string_view own_command_line(char* buffer, size_t size) {
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t length = 0;
    for (ssize_t n; length < size && (n = read(fd, buffer + length, size - length)) > 0;) length += static_cast<size_t>(n);
    close(fd);
    return {buffer, length};
}

// The path of this library, as the loader found it.
std::string_view own_path() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&resolve), &self) == 0 || self.dli_fname == nullptr) return {};
    return self.dli_fname;
}

__attribute__((constructor)) void start() {
    resolve();
    char exe[PATH_MAX];
    const std::string_view program = own_program(exe, sizeof exe);
    in_engine = varnel::is_engine_program(program);
    char command[8192];
    if (varnel::passes_preload_on(program, own_command_line(command, sizeof command))) return;
    const char* list = std::getenv("LD_PRELOAD");
    if (list == nullptr) return;
    char rest[4 * PATH_MAX];
    const size_t length = varnel::preload_without(list, own_path(), rest, sizeof rest);
    if (length == sizeof rest) return;
    if (length == 0)
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", rest, 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int madvise(void* address, size_t length, int advice) {
    if (in_engine && varnel::drops_advice(advice)) return 0;
    const Madvise system = resolve();
    if (system != nullptr) return system(address, length, advice);
    errno = ENOSYS;
    return -1;
}
