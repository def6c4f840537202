// Fuzzes the settings reader: any bytes as the settings file, read through
// the text layer line by line into JobSettings.  Every text setting must
// stay a terminated string of at most 511 characters.
#include "fuzz_input.h"
#include "platform.h"
#include "scenejob.h"

#include <cstring>

namespace {

void text_setting_check(const char* text)
{
    if (::strnlen(text, LINE_BUFFER_SIZE) >= static_cast<std::size_t>(LINE_BUFFER_SIZE)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    FilePtr file = file_open(path.c_str(), "r");
    if (!file) return 0;
    JobSettings settings;
    settings_defaults_set(settings);
    settings_read(file.get(), settings);
    text_setting_check(settings.url_format);
    text_setting_check(settings.dem_list_file);
    text_setting_check(settings.rect_file);
    text_setting_check(settings.color_operator);
    return 0;
}
