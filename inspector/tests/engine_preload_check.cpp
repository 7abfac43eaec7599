// For engine_preload.test.mjs, built twice: as engine_preload_check, and
// under a name like the engine's own programs. Maps 64 pages, asks for every
// other one to be left out of core files, and prints how many mappings the
// range became and what LD_PRELOAD it would hand to a child:
//   "<mappings> <LD_PRELOAD>"
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

int main() {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = 64;
    auto* base = static_cast<char*>(mmap(nullptr, page * pages, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) return 2;
    for (size_t i = 0; i < pages; i += 2)
        if (madvise(base + i * page, page, MADV_DONTDUMP) != 0) return 3;
    const auto begin = reinterpret_cast<uintptr_t>(base), end = begin + page * pages;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return 4;
    int mappings = 0;
    uintptr_t from = 0, to = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr)
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && from < end && to > begin) ++mappings;
    std::fclose(maps);
    const char* preload = std::getenv("LD_PRELOAD");
    std::printf("%d %s\n", mappings, preload != nullptr ? preload : "");
    return 0;
}
