// output.cpp -- how a program writes its output: into a new temporary file
// beside it, which replaces the output only once every write and the close
// have succeeded.  A run that fails on the way, however it fails, leaves an
// older file of the output's name as it was, and removes the temporary file.
//
// An output name that stands for something other than a file (the null
// device, a full device, a pipe) is written in place, as there is no file to
// replace.
#include "platform.h"
#include "files_os.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

const char* const OUTPUT_OPEN_MESSAGE = "Cannot open output file \"%s\".\n";
const char* const OUTPUT_WRITE_MESSAGE = "Cannot write output file \"%s\".\n";

namespace {

// Tries at finding a temporary name that is not taken yet.
constexpr int TEMP_NAME_ATTEMPTS = 100;

// An output being written into its temporary file.
struct PendingOutput {
    std::FILE* stream;
    std::string temp_name;   // the file written
    std::string final_name;  // the file it replaces when complete
};

// The outputs open now; a program has one or two.
std::vector<PendingOutput> pending_outputs;

// Takes the entry of stream out of the list: 1 when there was one.
int pending_take(std::FILE* stream, PendingOutput& output)
{
    for (std::size_t i = 0; i < pending_outputs.size(); ++i) {
        if (pending_outputs[i].stream != stream) continue;
        output = pending_outputs[i];
        pending_outputs.erase(pending_outputs.begin() + static_cast<std::ptrdiff_t>(i));
        return 1;
    }
    return 0;
}

// The closer of an output that did not get as far as output_close: its
// temporary file goes.
int output_discard(std::FILE* stream)
{
    PendingOutput output;
    const int pending = pending_take(stream, output);
    const int closed = std::fclose(stream);
    if (pending) std::remove(output.temp_name.c_str());
    return closed;
}

// The handler of an exception that nothing caught: the temporary files go
// before the program ends as it would have.
std::terminate_handler previous_terminate = nullptr;

void output_terminate()
{
    output_pending_remove_all();
    if (previous_terminate) previous_terminate();
    std::abort();
}

// Installs the guards with the first output.
void output_guards_prepare()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous_terminate = std::set_terminate(output_terminate);
    output_guards_install();
}

}  // namespace

void output_pending_remove_all()
{
    for (const PendingOutput& output : pending_outputs) std::remove(output.temp_name.c_str());
}

// The temporary name is the final one with a leading dot and a random part,
// so it stays out of the way of a listing and of the final name's lookup.
int file_temp_create(const std::string& final_name, const char* mode, FilePtr& file,
                     std::string& temp_name)
{
    const std::filesystem::path target(final_name);
    std::string exclusive = mode;
    exclusive += 'x';
    std::random_device seed;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(seed()));
        temp_name = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
        // "x": the name must not exist yet, so no other file is overwritten.
        file = file_open(temp_name.c_str(), exclusive.c_str());
        if (!file) continue;
        if (file_permissions_copy(final_name, temp_name)) return 1;
        file.reset();
        std::remove(temp_name.c_str());
        break;
    }
    temp_name.clear();
    return 0;
}

int output_open(const char* path, const char* mode, FilePtr& file, const char* open_message)
{
    std::string final_name;
    int in_place = 0;
    output_guards_prepare();
    if (output_target_find(path, final_name, in_place)) {
        if (in_place) {
            file = file_open(path, mode);
            if (file) return 1;
        } else {
            FilePtr temp(nullptr, std::fclose);
            std::string temp_name;
            if (file_temp_create(final_name, mode, temp, temp_name)) {
                pending_outputs.push_back({temp.get(), temp_name, final_name});
                file = FilePtr(temp.release(), output_discard);
                return 1;
            }
        }
    }
    std::fprintf(stderr, open_message, path);
    return 0;
}

// A write that failed on the way (a full disk) shows as the stream's error
// or as a failed flush or close.  An output written through a temporary
// file then replaces the older file, or leaves it as it was.
int file_close_output(FilePtr& file)
{
    std::FILE* stream = file.release();
    if (!stream) return 0;
    PendingOutput output;
    const int pending = pending_take(stream, output);
    int ok = std::fflush(stream) == 0 && !std::ferror(stream);
    if (std::fclose(stream) != 0) ok = 0;
    if (pending) {
        if (ok) ok = file_replace(output.temp_name, output.final_name);
        if (!ok) std::remove(output.temp_name.c_str());
    }
    return ok;
}

// written is 0 when the caller already saw a write fail: the output is then
// dropped unfinished.
int output_close(const char* path, FilePtr& file, int written, const char* write_message)
{
    if (written && file_close_output(file)) return 1;
    file.reset();
    std::fprintf(stderr, write_message, path);
    return 0;
}
