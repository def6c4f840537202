// grab.cpp -- fetches one URL into one file, through libcurl.
#include "grab.h"

#include "platform.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

// The protocols a URL may use, and those a redirect may lead to: a web
// server must not be able to send the downloader to a local file.
constexpr const char* ALLOWED_PROTOCOLS = "http,https,ftp,file";
constexpr const char* REDIRECT_PROTOCOLS = "http,https,ftp";
constexpr const char* USER_AGENT = "grab/1.0";

// The transfer handle; releasing it also ends libcurl's global state, which
// library_start began just before making it.
void transfer_end(CURL* curl)
{
    curl_easy_cleanup(curl);
    curl_global_cleanup();
}
using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;

// The state of one fetch, owned by the entry function.  Until the data has
// been renamed to the target, the temporary file is the state's own: on every
// way out it is closed and removed, and then the transfer and the library
// are released.
struct GrabState {
    GrabOptions options;
    CurlHandle curl{nullptr, transfer_end};
    std::string target_path;  // the target's name on disk
    std::string temp_path;    // where the data arrives; empty once renamed
    FilePtr temp_file{nullptr, std::fclose};
    bool write_failed = false;       // a write into the temporary file fell short
    std::string progress_shown;      // the bar drawn last; empty before the first

    ~GrabState()
    {
        temp_file.reset();
        if (!temp_path.empty()) file_remove(temp_path.c_str());
    }
};

void usage_print()
{
    std::fprintf(stderr,
                 "Version 1.0\n"
                 "The downloader of the scenery tool chain.\n"
                 "It fetches the files that SCENEJOB's batch jobs name.\n"
                 "\n"
                 "Usage: grab [/p] /f URL file\n"
                 "\n"
                 "   /p: show a progress bar on standard error\n"
                 "   /f: fetch URL (http, https, ftp or file) into file\n");
}

size_t body_write(char* data, size_t size, size_t count, void* user)
{
    GrabState* state = static_cast<GrabState*>(user);
    size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, state->temp_file.get()) != bytes) {
        state->write_failed = true;
        return 0;
    }
    return bytes;
}

// Redraws the bar when it changed; blanks cover what a longer bar before it
// left on the line.  Nothing is drawn before the first byte of a transfer
// whose size is not known yet.
void progress_draw(GrabState& state, std::int64_t received, std::int64_t total)
{
    if (received <= 0 && total <= 0) return;
    std::string text = progress_bar_text(received, total);
    if (text == state.progress_shown) return;
    std::string shown = text;
    if (shown.size() < state.progress_shown.size()) shown.append(state.progress_shown.size() - shown.size(), ' ');
    state.progress_shown = text;
    std::fprintf(stderr, "\r%s", shown.c_str());
    std::fflush(stderr);
}

int progress_report(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    GrabState* state = static_cast<GrabState*>(user);
    progress_draw(*state, downloaded, download_total);
    return 0;
}

// Starts libcurl and makes the transfer handle.
int library_start(GrabState& state)
{
    const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK) {
        std::fprintf(stderr, "Cannot start the transfer library: %s.\n", curl_easy_strerror(status));
        return 0;
    }
    state.curl.reset(curl_easy_init());
    if (!state.curl) {
        curl_global_cleanup();
        std::fprintf(stderr, "Cannot start the transfer library.\n");
        return 0;
    }
    return 1;
}

// Creates a file of a fresh name beside the target, for the data to arrive in.
int temp_file_create(GrabState& state)
{
    state.target_path = file_resolve_name(state.options.target);
    if (state.target_path.empty() || file_is_directory(state.target_path.c_str())) {
        std::fprintf(stderr, "Cannot write output file \"%s\": it is a folder.\n", state.options.target.c_str());
        return 0;
    }
    if (!file_temp_create(state.target_path, "wb", state.temp_file, state.temp_path)) {
        std::fprintf(stderr, OUTPUT_OPEN_MESSAGE, state.options.target.c_str());
        return 0;
    }
    return 1;
}

// Fetches the URL into the temporary file.  A write that fell short ends the
// transfer too; it is reported when the file is closed.
int transfer_run(GrabState& state)
{
    CURL* curl = state.curl.get();
    char error[CURL_ERROR_SIZE] = "";
    std::string url = url_for_transfer(state.options.url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, REDIRECT_PROTOCOLS);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, body_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    if (state.options.progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_report);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    }
    CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (state.options.progress) {
        curl_off_t received = 0;
        curl_off_t total = -1;
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (result == CURLE_OK) progress_draw(state, received, total <= 0 ? received : total);
        if (!state.progress_shown.empty()) std::fprintf(stderr, "\n");
    }
    if (result == CURLE_OK || state.write_failed) return 1;
    std::fprintf(stderr, "Cannot fetch \"%s\": %s.\n", state.options.url.c_str(),
                 error[0] ? error : curl_easy_strerror(result));
    return 0;
}

// A file URL must name a regular file, a pipe (which ends when its writer
// closes it) or the null device: a device such as /dev/zero never ends, and
// fetching it would fill the disk.  A pipe is not opened here: its bytes
// would go to this opening, and the transfer's own would wait for a writer
// that has gone.  A file that does not exist is left to the transfer to
// report.
int file_source_check(const GrabState& state)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> parts(curl_url(), curl_url_cleanup);
    const std::string url = url_for_transfer(state.options.url);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return 1;
    char* scheme = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return 1;
    const bool file_scheme = std::string(scheme) == "file";
    curl_free(scheme);
    if (!file_scheme) return 1;
    char* path = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) return 1;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // The platform layer opens the null device as an input, and no other.
    const bool readable = error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
                          file_is_pipe(path) || file_open(path, "rb") != nullptr;
    curl_free(path);
    if (readable) return 1;
    std::fprintf(stderr, "Cannot fetch \"%s\": it is not a regular file.\n", state.options.url.c_str());
    return 0;
}

int temp_file_close(GrabState& state)
{
    return output_close(state.options.target.c_str(), state.temp_file, !state.write_failed);
}

// Gives the complete file the target's name, replacing an older file.
int temp_file_rename(GrabState& state)
{
    if (!file_replace(state.temp_path, state.target_path)) {
        std::fprintf(stderr, "Cannot write output file \"%s\": %s.\n", state.options.target.c_str(),
                     std::strerror(errno));
        return 0;
    }
    state.temp_path.clear();
    return 1;
}

}  // namespace

int grab_main(int argc, char** argv)
{
    GrabState state;
    if (!grab_arguments_parse(argc, argv, state.options)) {
        usage_print();
        return GRAB_USAGE;
    }
    if (!library_start(state)) return GRAB_LIBRARY;
    if (!temp_file_create(state)) return GRAB_TEMP_FILE;
    if (!file_source_check(state)) return GRAB_FETCH;
    if (!transfer_run(state)) return GRAB_FETCH;
    if (!temp_file_close(state)) return GRAB_WRITE;
    if (!temp_file_rename(state)) return GRAB_RENAME;
    return GRAB_SUCCESS;
}
