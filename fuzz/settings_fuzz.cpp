// Fuzzes the settings reader, two ways.
//
// Any bytes as the settings file, read through the text layer line by line
// into JobSettings: every text setting must stay a terminated string of at
// most 511 characters.
//
// The same bytes as the values of the settings that go into batch lines:
// the first line of the input is the colour operator, the second the DEM
// list path.  Written into a settings file after their keys and read back,
// each must be refused (its line too long, or a text the job refuses) or
// arrive unchanged: in the setting, in its batch line with its percent
// signs doubled, and in the words the interpreter hands to blend.
#include "fuzz_input.h"
#include "job_lines.h"
#include "platform.h"
#include "scenejob.h"
#include "words.h"

#include <cstring>

namespace {

void text_setting_check(const char* text)
{
    if (::strnlen(text, LINE_BUFFER_SIZE) >= static_cast<std::size_t>(LINE_BUFFER_SIZE)) fuzz_fail("text setting too long");
}

// What the reader makes of a value written after its key and a blank: no
// white space before it, no carriage return before the line end, and for a
// file name no blanks or tabs at its end.
std::string value_as_read(std::string value, bool file_name)
{
    value.erase(0, value.find_first_not_of(WHITE_SPACE));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (file_name) {
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    return value;
}

void values_check(const std::string& input)
{
    const std::size_t end = input.find('\n');
    const std::string op = input.substr(0, end);
    const std::string dem_list = end == std::string::npos ? "dems.txt" : input.substr(end + 1, input.find('\n', end + 1) - end - 1);
    if (op.find('\0') != std::string::npos || dem_list.find('\0') != std::string::npos) return;

    const std::string file_text = "# values\nSV_COLOROPERATOR " + op + "\nSV_DEMLISTFILE " + dem_list + "\n";
    const std::string& path = fuzz_input_file_tagged("values", reinterpret_cast<const std::uint8_t*>(file_text.data()),
                                                     file_text.size());
    FilePtr file = file_open(path.c_str(), "r");
    if (!file) return;
    JobSettings settings;
    settings_defaults_set(settings);
    if (settings_read(file.get(), path.c_str(), settings) != READ_DONE) {
        // Only a line over 511 characters is refused while reading.
        if (op.size() + 17 <= 511 && dem_list.size() + 15 <= 511) fuzz_fail("a short line was refused");
        return;
    }
    const std::string expected_op = value_as_read(op, false);
    const std::string expected_dem_list = value_as_read(dem_list, true);
    if (settings.color_operator != expected_op) fuzz_fail("the colour operator changed on its way in");
    if (settings.dem_list_file != expected_dem_list) fuzz_fail("the DEM list path changed on its way in");

    for (int level : {0, 1, 2}) {
        settings.verbose_level = level;
        const bool op_safe = batch_text_is_safe(FIELD_COLOR_OPERATOR, settings.color_operator);
        const bool name_safe = level != 2 || batch_text_is_safe(FIELD_FILE_NAME, settings.dem_list_file);
        if (!op_safe || !name_safe) continue;  // scenejob refuses the job
        const std::string job = fuzz_job_text(settings, "http://dem.example/quad");
        const std::string blend_start = level == 0 ? "@blend " : "blend ";
        const std::string blend = fuzz_job_line(job, blend_start);
        const std::string expected_line = blend_start + "txt.tga color.tga texture.tga " +
                                          batch_percent_escape(expected_op) + " 18" + (level == 0 ? " > nul" : "");
        if (blend != expected_line) fuzz_fail("the blend line does not hold the colour operator");
        std::vector<std::string> words = fuzz_interpreter_words(blend);
        std::vector<std::string> expected_words = {"blend", "txt.tga", "color.tga", "texture.tga"};
        for (const std::string& word : words_split(expected_op, 0)) expected_words.push_back(word);
        expected_words.push_back("18");
        if (words != expected_words) fuzz_fail("blend is not given the colour operator's words");
        if (level == 2) {
            const std::string echo = "@echo Get the elevation file from the server specified in \"" +
                                     batch_percent_escape(expected_dem_list) + "\".";
            if (fuzz_job_line(job, "@echo Get the elevation file") != echo) fuzz_fail("the echo line does not hold the DEM list path");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = fuzz_input_file(data, size);
    FilePtr file = file_open(path.c_str(), "r");
    if (!file) return 0;
    JobSettings settings;
    settings_defaults_set(settings);
    settings_read(file.get(), path.c_str(), settings);
    text_setting_check(settings.url_format);
    text_setting_check(settings.dem_list_file);
    text_setting_check(settings.rect_file);
    text_setting_check(settings.color_operator);
    values_check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
