#include "loaded_libraries.h"

#include <dlfcn.h>
#include <link.h>

namespace tasmira::test {

void keepLoadedLibrariesMapped() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            // The program itself has an empty name; the vDSO is not a file.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/') {
                // RTLD_NOLOAD finds the library already loaded and only adds
                // the flag; the reference it takes is never given back.
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace tasmira::test
