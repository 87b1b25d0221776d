#pragma once
// The growth of the heap of the whole process while counting is on: malloc, calloc, realloc,
// free and the aligned forms are replaced and, between StartHeapCount and StopHeapCount, count
// usable sizes (a block allocated before the start and freed during the count counts as a
// shrink). Off, they cost one test each, so timed runs are not slowed.

#include <cstddef>

namespace mapbench {

void StartHeapCount();
void StopHeapCount();
// The most the heap in use grew above its level at StartHeapCount.
std::size_t HeapPeakGrowth();

}  // namespace mapbench
