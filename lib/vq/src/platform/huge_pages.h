// A hint that a large scratch plane should sit on huge pages where the kernel offers them
// (transparent huge pages in madvise mode). Planes walked down their columns touch a new 4 KB page
// on every row, and a fresh plane faults once per page; 2 MB pages spare both.
#ifndef VQ_PLATFORM_HUGE_PAGES_H
#define VQ_PLATFORM_HUGE_PAGES_H

#include <cstddef>

namespace kvrn {

// Only advice: where the kernel has no huge pages (or says no) nothing changes. The whole pages
// inside [data, data + bytes) are advised; the memory's contents are untouched.
void adviseHugePages(void* data, size_t bytes);

}  // namespace kvrn

#endif  // VQ_PLATFORM_HUGE_PAGES_H
