// threads.cpp -- how many worker threads a program starts for its work.
#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

int thread_count(std::int64_t work_bytes, std::int64_t small_bytes)
{
    if (const char* setting = std::getenv(THREAD_COUNT_VARIABLE)) {
        const int threads = text_to_int(setting);
        if (threads >= 1) return threads;
    }
    if (work_bytes < small_bytes) return 1;
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors, 1, THREAD_COUNT_MAX);
}
