// Writing the finished JPEG so that a reader never sees half a file.
#pragma once

#include <cstddef>

namespace conv {

// Writes data[0..size) to `path`: first into a new hidden file in the same
// folder (".tasmira.<pid>.XXXXXX.<name>", the calling process's id in its
// name, so that a later run can tell the litter of a killed process from a
// file being written), flushed to the disk, then renamed over `path`. On failure the hidden
// file is removed and whatever was at `path` stays as it was. Returns
// BMP2JPG_OK or BMP2JPG_ERR_OUTPUT_WRITE.
int writeFileAtomically(const char* path, const void* data, std::size_t size);

} // namespace conv
