#pragma once
// Bytes in use on the heap of the whole process, and the most since the last reset: malloc,
// calloc, realloc, free and the aligned forms are replaced, counting usable sizes.

#include <cstddef>

namespace mapbench {

std::size_t HeapInUse();
// The peak starts again from what is in use now.
void ResetHeapPeak();
std::size_t HeapPeak();

}  // namespace mapbench
