// Fuzzes the DEM list lookup, two ways.
//
// Any bytes as the DEM list file.  The corner looked for is the leading
// number of the header line and the number after it (the header is never
// looked at by the lookup), so inputs can match.
//
// The first line of the same bytes as the URL field of a record for the
// corner: the lookup must refuse it (its line too long) or find it as the
// field holds it, and the job's DEM fetch line must then hold it with its
// percent signs doubled, handed to grab as one word, unless scenejob
// refuses the URL.
#include "fuzz_input.h"
#include "job_lines.h"
#include "platform.h"
#include "scenejob.h"

#include <cstdlib>
#include <string>

namespace {

// The sixth field of "A\tB\t-77.125\t39\tC\t" + text as a record holds it:
// the tabs before it passed over, up to the next tab, without the carriage
// return of a CR LF line end.
std::string url_field(std::string text)
{
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t start = text.find_first_not_of('\t');
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find('\t', start) == std::string::npos ? std::string::npos
                                                                          : text.find('\t', start) - start);
}

void url_check(const std::string& input)
{
    const std::string text = input.substr(0, input.find('\n'));
    if (text.find('\0') != std::string::npos) return;
    const std::string record = "A\tB\t-77.125\t39\tC\t" + text;
    const std::string list = "name\tstate\tlong\tlat\tscale\turl\n" + record + "\n";
    const std::string& path = fuzz_input_file_tagged("record", reinterpret_cast<const std::uint8_t*>(list.data()),
                                                     list.size());
    std::string url;
    const ReadResult found = dem_list_find(path.c_str(), -77.125, 39.0, url);
    const std::string expected = url_field(text);
    if (found == READ_LONG_LINE) {
        if (record.size() <= 511) fuzz_fail("a short record was refused");
        return;
    }
    if (expected.empty()) {
        if (found == READ_DONE) fuzz_fail("a record without a URL was found");
        return;
    }
    if (found != READ_DONE) fuzz_fail("the record was not found");
    if (url != expected) fuzz_fail("the URL changed on its way in");
    if (!batch_text_is_safe(FIELD_URL, url)) return;  // scenejob refuses the job

    JobSettings settings;
    settings_defaults_set(settings);
    settings.verbose_level = 1;
    const std::string job = fuzz_job_text(settings, url);
    const std::string escaped = "\"" + batch_percent_escape(url) + "\"";
    std::string line = fuzz_job_line(job, "grab /f " + escaped + " elevation");
    if (line.empty()) line = fuzz_job_line(job, "@grab /f " + escaped + " elevation");
    if (line.empty()) fuzz_fail("no DEM fetch line holds the URL");
    const std::vector<std::string> words = fuzz_interpreter_words(line);
    if (words.size() != 4 || words[2] != url) fuzz_fail("grab is not given the URL as one word");
}

}  // namespace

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
    const ReadResult found = dem_list_find(path.c_str(), longitude, latitude, url);
    if (found != READ_DONE && !url.empty()) fuzz_fail("a failed lookup left a URL");
    if (found == READ_DONE && url.size() >= static_cast<std::size_t>(LINE_BUFFER_SIZE)) fuzz_fail("URL too long");
    if (found == READ_DONE) url_safety_check(url);
    url_check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
