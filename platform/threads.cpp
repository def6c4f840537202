// threads.cpp -- how many worker threads a program starts for its work.
#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

// A setting above the cap counts as the cap: more threads than that only
// add memory and switching, and a mistyped number must not start thousands.
int thread_count(std::int64_t work_bytes, std::int64_t small_bytes)
{
    const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    if (const char* setting = std::getenv(THREAD_COUNT_VARIABLE)) {
        const int threads = text_to_int(setting);
        if (threads >= 1) return std::min(threads, std::min(THREAD_SETTING_PER_PROCESSOR * processors, THREAD_SETTING_MAX));
    }
    if (work_bytes < small_bytes) return 1;
    return std::min(processors, THREAD_COUNT_MAX);
}
