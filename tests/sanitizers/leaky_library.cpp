// A library that leaks one block each time it is asked to, for the test of
// how LeakSanitizer names a leak in a library unloaded before the end.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void leakOneBlock() {
    // realloc, as the graphics driver does; the pointer is dropped.
    void* volatile block = std::realloc(nullptr, 128);
    (void)block;
}
