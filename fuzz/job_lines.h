// job_lines.h -- the batch job a settings or lookup target makes, and what
// the interpreter makes of one of its lines: for the targets that check
// that a value reaches its line unchanged.
#ifndef FUZZ_JOB_LINES_H
#define FUZZ_JOB_LINES_H

#include "command_parse.h"
#include "percent_expand.h"
#include "scenejob.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The whole batch job of one style for these settings and DEM URL, as
// scenejob writes it (line ends LF: no text layer in between).
inline std::string fuzz_job_text(const JobSettings& settings, const std::string& dem_url,
                                 const RectParams& params = RectParams{0, 0, 0, 0, 0, 0, 0, 0, 640, 480})
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* script = ::open_memstream(&text, &size);
    if (!script) std::abort();
    job_script_begin(script, settings, "http://photo.example/x");
    job_script_finish(script, settings, dem_url, params, nullptr);
    std::fclose(script);
    std::string job(text, size);
    std::free(text);
    return job;
}

// The line of the job that begins with start, without its line end; empty
// when there is none.
inline std::string fuzz_job_line(const std::string& job, const std::string& start)
{
    std::size_t at = 0;
    if (job.compare(0, start.size(), start) != 0) {
        at = job.find("\n" + start);
        if (at == std::string::npos) return std::string();
        ++at;
    }
    const std::size_t end = job.find('\n', at);
    return job.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The words of a program line as the job's interpreter hands them over,
// the program's name first; empty when it refuses the line.
inline std::vector<std::string> fuzz_interpreter_words(const std::string& line)
{
    const std::vector<std::string> params = {"scenejob.bat"};
    const std::string expanded = percent_expand(line, params, [](const char*) -> const char* { return "VARIABLE"; });
    JobCommand command;
    if (!command_parse_line(expanded, command) || command.kind != COMMAND_RUN) return {};
    return command.words;
}

#endif
