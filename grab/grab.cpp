// grab.cpp -- fetches one URL into one file, through libcurl.
#include "grab.h"

#include "platform.h"

#include <curl/curl.h>

#include <cstdio>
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

// The state of one fetch, owned by the entry function.  The output is the
// platform's (output_open): until output_close has renamed it to the
// target, its temporary file goes on every way out, a signal included; then
// the transfer and the library are released.
struct GrabState {
    GrabOptions options;
    CurlHandle curl{nullptr, transfer_end};
    std::string source_path;         // the local file of a file URL; empty for others
    FilePtr out{nullptr, std::fclose};
    bool write_failed = false;       // a write into the temporary file fell short
    std::string progress_shown;      // the bar drawn last; empty before the first
};

void usage_print()
{
    std::fprintf(stderr,
                 "Version 1.0\n"
                 "The downloader of the scenery tool chain.\n"
                 "It fetches the files that SCENEJOB's batch jobs name.\n"
                 "\n"
                 "Usage: grab [/p] [OPTION]... /f URL file\n"
                 "\n"
                 "   /p: show a progress bar on standard error\n"
                 "   /f: fetch URL (http, https, ftp or file) into file\n"
                 "   --low-speed-limit=BYTES, --low-speed-time=SECONDS:\n"
                 "       give up when fewer than BYTES a second arrive for SECONDS\n"
                 "       (default 1024 and 60; 0 never gives up)\n");
}

size_t body_write(char* data, size_t size, size_t count, void* user)
{
    GrabState* state = static_cast<GrabState*>(user);
    size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, state->out.get()) != bytes) {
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

// The local path of a file URL, its escapes decoded: 1, or 0 for a URL of
// another scheme or one that does not parse (left to the transfer).
int file_url_path(const std::string& url, std::string& path)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> parts(curl_url(), curl_url_cleanup);
    const std::string escaped = url_for_transfer(url);
    if (!parts || curl_url_set(parts.get(), CURLUPART_URL, escaped.c_str(), 0) != CURLUE_OK) return 0;
    char* scheme = nullptr;
    if (curl_url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return 0;
    const bool file_scheme = std::string(scheme) == "file";
    curl_free(scheme);
    char* decoded = nullptr;
    if (!file_scheme || curl_url_get(parts.get(), CURLUPART_PATH, &decoded, CURLU_URLDECODE) != CURLUE_OK) return 0;
    path = decoded;
    curl_free(decoded);
    return 1;
}

// Opens the output, through a temporary file beside the target.  The copy
// of a local file gets no wider permission bits than that file has: a file
// URL must not hand a file only its owner may read to everyone.
int output_prepare(GrabState& state)
{
    const char* target = state.options.target.c_str();
    const std::string target_path = file_resolve_name(state.options.target);
    if (target_path.empty() || file_is_directory(target_path.c_str())) {
        std::fprintf(stderr, "Cannot write output file \"%s\": it is a folder.\n", target);
        return 0;
    }
    if (!file_url_path(state.options.url, state.source_path)) return output_open(target, "wb", state.out);
    return output_open_copy(target, "wb", state.out, state.source_path.c_str());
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
    if (state.options.low_speed_limit > 0 && state.options.low_speed_time > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, state.options.low_speed_limit);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, state.options.low_speed_time);
    }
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
    if (state.source_path.empty()) return 1;
    const char* path = state.source_path.c_str();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // The platform layer opens the null device as an input, and no other.
    const bool readable = error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status) ||
                          file_is_pipe(path) || file_open(path, "rb") != nullptr;
    if (readable) return 1;
    std::fprintf(stderr, "Cannot fetch \"%s\": it is not a regular file.\n", state.options.url.c_str());
    return 0;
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
    if (!output_prepare(state)) return GRAB_TEMP_FILE;
    if (!file_source_check(state)) return GRAB_FETCH;
    if (!transfer_run(state)) return GRAB_FETCH;
    if (!output_close(state.options.target.c_str(), state.out, !state.write_failed)) return GRAB_WRITE;
    return GRAB_OK;
}
