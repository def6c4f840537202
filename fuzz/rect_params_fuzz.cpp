// Fuzzes the rectification parameter lookup: any bytes as the file, looked
// up for the latitude its first line starts with, and every line scanned on
// its own as well.
#include "fuzz_input.h"
#include "platform.h"
#include "scenejob.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double latitude = text_to_double(text.c_str());
    RectParams params;
    rect_params_find(path.c_str(), latitude, params);

    JobSettings settings;
    std::snprintf(settings.rect_file, sizeof settings.rect_file, "%s", path.c_str());
    RectParams job;
    job_rect_params_find(settings, latitude, true, latitude, job);
    return 0;
}
