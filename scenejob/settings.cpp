// settings.cpp -- the settings file of scenejob.
//
// A settings line is a key, white space and a value.  Keys match
// case-sensitively as a prefix of the line, so whatever is attached to a key
// is passed over with it; the value is everything after the first run of
// white space, inner and trailing white space included.  Lines beginning
// with "#" (after leading white space) are comments; any other line that
// begins with no key is ignored.  A file name loses the blanks and tabs at
// its end, as the original platform drops them from a name.
#include "scenejob.h"

#include "platform.h"

#include <cstdlib>
#include <cstring>

const char* const WHITE_SPACE = " \t\n\v\f\r";

namespace {

const char* const CONFIG_PATH_VARIABLE = "SCENEJOBCONFPATH";

// Defaults the driver sets before the settings file is read.
constexpr std::int32_t DEFAULT_LOWER_ELEVATION = 0;
constexpr std::int32_t DEFAULT_UPPER_ELEVATION = 8192;
const char* const DEFAULT_COLOR_OPERATOR = "* 0 0";
constexpr int DEFAULT_VERBOSE_LEVEL = 1;

// Copies text into a text setting, cut to the setting's size.
void text_setting_copy(char* destination, const char* text)
{
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(LINE_BUFFER_SIZE - 1)) length = LINE_BUFFER_SIZE - 1;
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

// Drops the blanks and tabs at the end of a file-name setting.
void file_name_trim(char* name)
{
    std::size_t length = std::strlen(name);
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t')) --length;
    name[length] = '\0';
}

}  // namespace

// settings_defaults_set -- the defaults the driver gives before the file.
void settings_defaults_set(JobSettings& settings)
{
    settings.lower_elevation = DEFAULT_LOWER_ELEVATION;
    settings.upper_elevation = DEFAULT_UPPER_ELEVATION;
    text_setting_copy(settings.color_operator, DEFAULT_COLOR_OPERATOR);
    settings.verbose_level = DEFAULT_VERBOSE_LEVEL;
}

// settings_take_value -- copies the value of line into destination when the
// line begins with key; leaves destination alone otherwise.  A key with
// nothing after it gives an empty value.
void settings_take_value(char* destination, const char* line, const char* key)
{
    if (std::strncmp(line, key, std::strlen(key)) != 0) return;
    const char* value = line + std::strcspn(line, WHITE_SPACE);
    value += std::strspn(value, WHITE_SPACE);
    text_setting_copy(destination, value);
}

// settings_apply_line -- applies one line, which starts at its first
// character that is not white space, to every key in turn.
void settings_apply_line(JobSettings& settings, const char* line)
{
    char text[LINE_BUFFER_SIZE];
    text_setting_copy(text, line);
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';

    // Numeric settings go through a scratch buffer and change only when
    // their value is not empty.
    char scratch[LINE_BUFFER_SIZE];

    settings_take_value(settings.url_format, text, "IMG_URLFORMAT");

    scratch[0] = '\0';
    settings_take_value(scratch, text, "SV_IMAGEWIDTH");
    if (scratch[0] != '\0') settings.image_width = text_to_double(scratch);

    settings_take_value(settings.dem_list_file, text, "SV_DEMLISTFILE");
    file_name_trim(settings.dem_list_file);
    settings_take_value(settings.rect_file, text, "SV_RECTFILE");
    file_name_trim(settings.rect_file);

    scratch[0] = '\0';
    settings_take_value(scratch, text, "SV_LOWERELEVATION");
    if (scratch[0] != '\0') settings.lower_elevation = text_to_long(scratch);

    scratch[0] = '\0';
    settings_take_value(scratch, text, "SV_UPPERELEVATION");
    if (scratch[0] != '\0') settings.upper_elevation = text_to_long(scratch);

    settings_take_value(settings.color_operator, text, "SV_COLOROPERATOR");

    scratch[0] = '\0';
    settings_take_value(scratch, text, "SV_VERBOSELEVEL");
    if (scratch[0] != '\0') settings.verbose_level = text_to_int(scratch);
}

// settings_read -- applies every line of an open settings file in file
// order; a line over 511 characters stops the reading (READ_LONG_LINE).
ReadResult settings_read(std::FILE* file, const char* path, JobSettings& settings)
{
    TextLineReader reader = {file, path};
    char line[LINE_BUFFER_SIZE];
    LineStatus status;
    while ((status = text_line_read(reader, line)) == LINE_READ) {
        const char* start = line + std::strspn(line, WHITE_SPACE);
        if (*start == '#') continue;
        settings_apply_line(settings, start);
    }
    return status == LINE_TOO_LONG ? READ_LONG_LINE : READ_DONE;
}

// settings_load -- reads the settings file that SCENEJOBCONFPATH names.
ReadResult settings_load(JobSettings& settings)
{
    const char* path = std::getenv(CONFIG_PATH_VARIABLE);
    if (!path) {
        std::fprintf(stderr,
                     "Cannot find environment variable SCENEJOBCONFPATH.\n"
                     "Make sure it points to the configuration file.\n");
        return READ_FAILED;
    }
    settings.config_path = path;
    FilePtr file = file_open(path, "r");
    if (!file) {
        std::fprintf(stderr,
                     "Cannot read configuration file \"%s\".\n"
                     "Make sure the environment variable SCENEJOBCONFPATH points to a valid file.\n",
                     path);
        return READ_FAILED;
    }
    return settings_read(file.get(), path, settings);
}
