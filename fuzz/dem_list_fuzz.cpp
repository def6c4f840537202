// Fuzzes the DEM list lookup: any bytes as the DEM list file.  The corner
// looked for is the leading number of the header line and the number after
// it (the header is never looked at by the lookup), so inputs can match.
#include "fuzz_input.h"
#include "platform.h"
#include "scenejob.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    std::string head(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    head = head.substr(0, head.find('\n'));
    const char* text = head.c_str();
    char* end = nullptr;
    double longitude = std::strtod(text, &end);
    if (end == text) longitude = 0.0;
    double latitude = text_to_double(end);
    std::string url;
    int found = dem_list_find(path.c_str(), longitude, latitude, url);
    if (!found && !url.empty()) __builtin_trap();  // a failed lookup leaves the URL empty
    if (found && url.size() >= static_cast<std::size_t>(LINE_BUFFER_SIZE)) __builtin_trap();
    if (found) url_safety_check(url);
    return 0;
}
