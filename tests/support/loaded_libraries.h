// Keeps every shared library loaded so far mapped until the process ends.
#pragma once

namespace tasmira::test {

// Marks each shared library the process has loaded as one never to unload,
// so that a later dlclose (a graphics driver that the platform plugin loads
// and unloads as the application ends) leaves it mapped. LeakSanitizer,
// which checks for leaks only once the process ends, then still knows which
// library each allocation came from: a leak in a library is reported, and
// suppressed, under that library's name, and never as an unknown module
// that a suppression could not name without hiding leaks of our own code.
// Call it before the application object is destroyed.
void keepLoadedLibrariesMapped();

}  // namespace tasmira::test
