// threads.cpp -- how many worker threads a program starts for its work.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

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

void parallel_for(std::int32_t count, int threads, const std::function<void(std::int32_t)>& work)
{
    std::atomic<std::int32_t> next{0};
    auto worker = [&]() {
        for (;;) {
            const std::int32_t item = next.fetch_add(1);
            if (item >= count) return;
            work(item);
        }
    };
    std::vector<std::thread> pool;
    const std::int64_t helpers = std::min<std::int64_t>(threads, count) - 1;
    for (std::int64_t k = 0; k < helpers; ++k) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& thread : pool) thread.join();
}
