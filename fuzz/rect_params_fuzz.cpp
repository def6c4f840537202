// Fuzzes the rectification parameter lookup: any bytes as the file, looked
// up for the latitude its first line starts with, and every line scanned on
// its own as well.  A record found must reach both warp lines of the job
// unchanged: the ten values in the first, its width and height in the
// second, as warp is given them.
#include "fuzz_input.h"
#include "job_lines.h"
#include "platform.h"
#include "scenejob.h"

#include <string>

namespace {

// The numbers warp is given by the job line that begins with start.
std::vector<long> warp_numbers(const std::string& job, const std::string& start)
{
    std::vector<long> numbers;
    const std::vector<std::string> words = fuzz_interpreter_words(fuzz_job_line(job, start));
    for (std::size_t i = 3; i < words.size(); ++i) numbers.push_back(std::stol(words[i]));
    return numbers;
}

void warp_lines_check(const RectParams& p)
{
    JobSettings settings;
    settings_defaults_set(settings);
    const std::string job = fuzz_job_text(settings, "http://dem.example/quad", p);
    const std::vector<long> rectified = {p.xUL, p.yUL, p.xUR, p.yUR, p.xLL, p.yLL, p.xLR, p.yLR, p.nWidth, p.nHeight};
    const std::vector<long> stretched = {0, 0, 0, 0, 0, 0, 0, 0, p.nWidth, p.nHeight};
    if (warp_numbers(job, "warp txt.tga ") != rectified) fuzz_fail("the record does not reach the first warp line");
    if (warp_numbers(job, "warp color.tga ") != stretched) fuzz_fail("the record does not reach the second warp line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double latitude = text_to_double(text.c_str());
    RectParams params;
    if (rect_params_find(path.c_str(), latitude, params) == READ_DONE) warp_lines_check(params);

    JobSettings settings;
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "%s", path.c_str());
    RectParams job;
    job_rect_params_find(settings, latitude, true, latitude, job);
    return 0;
}
