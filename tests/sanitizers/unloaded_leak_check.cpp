// Loads a library, has it leak one block, unloads it and ends, as a test
// program on a graphical platform does with the graphics driver.
//   unloaded_leak_check LIBRARY keep|unload [own-leak]
// "keep" keeps every loaded library mapped before the unloading, as the test
// programs do; "own-leak" also leaks a block from this program itself.
#include "loaded_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((noinline)) void leakFromHere() {
    void* volatile block = std::malloc(64);
    (void)block;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: unloaded_leak_check LIBRARY keep|unload [own-leak]\n", stderr);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto leak = reinterpret_cast<void (*)()>(dlsym(library, "leakOneBlock"));
    if (leak == nullptr) return 2;
    leak();
    if (std::strcmp(argv[2], "keep") == 0) tasmira::test::keepLoadedLibrariesMapped();
    dlclose(library);
    if (argc > 3 && std::strcmp(argv[3], "own-leak") == 0) leakFromHere();
    return 0;
}
