// grab_win32.cpp -- the downloader of the scenery batch job, for Windows,
// where the transfer library of grab.cpp is not to be had.  It takes the
// same command line and ends with the same exit codes (grab.h); file URLs
// are read directly, http and https URLs through the system's WinINet.
//
// The data goes to the platform's output (output_open): a temporary file in
// the target's folder that is renamed to the target's name once everything
// has arrived, so a failed fetch never leaves a partial file under that name
// and an older file of that name is kept.  An HTTP status of 400 or more is
// a failure, and so is a transfer slower than the low-speed limit for the
// low-speed time, which a timer of grab's own measures (WinINet has none);
// a read that waits longer than that time fails too.  "/p" draws a
// progress bar on standard error.
#include "grab.h"

#include "platform.h"

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr DWORD TRANSFER_CHUNK_SIZE = 64 * 1024;
constexpr DWORD HTTP_FIRST_FAILURE = 400;

struct InternetCloser {
    void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetPtr = std::unique_ptr<std::remove_pointer<HINTERNET>::type, InternetCloser>;

// Milliseconds a second, for the system's tick count.
constexpr ULONGLONG MILLISECONDS = 1000;

// Where the received bytes go and how far they are.
struct Transfer {
    std::FILE* out;
    bool progress;
    std::int64_t received;
    std::int64_t total;  // 0 or less: unknown
    bool write_failed;
    long low_speed_limit;       // bytes a second; 0: never too slow
    long low_speed_time;        // seconds; 0: never too slow
    ULONGLONG window_start;     // the tick count when the current measure began
    std::int64_t window_bytes;  // the bytes received since then
};

void usage_print()
{
    std::fputs("usage: grab [/p] [--low-speed-limit=BYTES] [--low-speed-time=SECONDS] /f URL file\n", stderr);
}

bool low_speed_watched(const Transfer& transfer)
{
    return transfer.low_speed_limit > 0 && transfer.low_speed_time > 0;
}

// 1 while the transfer keeps up: each low-speed time brought at least the
// low-speed limit times that many bytes.  A measure that did starts anew.
int speed_check(Transfer& transfer, const std::string& url)
{
    if (!low_speed_watched(transfer)) return 1;
    const ULONGLONG now = ::GetTickCount64();
    const ULONGLONG span = static_cast<ULONGLONG>(transfer.low_speed_time) * MILLISECONDS;
    if (now - transfer.window_start < span) return 1;
    if (transfer.window_bytes >= static_cast<std::int64_t>(transfer.low_speed_limit) * transfer.low_speed_time) {
        transfer.window_start = now;
        transfer.window_bytes = 0;
        return 1;
    }
    std::fprintf(stderr, "Cannot fetch \"%s\": fewer than %ld bytes a second arrived for %ld seconds.\n",
                 url.c_str(), transfer.low_speed_limit, transfer.low_speed_time);
    return 0;
}

void progress_show(const Transfer& transfer)
{
    if (!transfer.progress) return;
    int filled = PROGRESS_BAR_WIDTH;
    if (transfer.total > 0) {
        filled = static_cast<int>(transfer.received * PROGRESS_BAR_WIDTH / transfer.total);
        if (filled > PROGRESS_BAR_WIDTH) filled = PROGRESS_BAR_WIDTH;
    }
    std::fprintf(stderr, "\r[%s%s] %lld bytes", std::string(filled, '=').c_str(),
                 std::string(PROGRESS_BAR_WIDTH - filled, ' ').c_str(),
                 static_cast<long long>(transfer.received));
}

int transfer_write(Transfer& transfer, const char* data, std::size_t size)
{
    if (std::fwrite(data, 1, size, transfer.out) != size) {
        transfer.write_failed = true;
        return 0;
    }
    transfer.received += static_cast<std::int64_t>(size);
    transfer.window_bytes += static_cast<std::int64_t>(size);
    progress_show(transfer);
    return 1;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The escapes of a URL stand for UTF-8 bytes, while the files are opened
// under names of the system's code page: a path that is UTF-8 with letters
// beyond ASCII is turned into that code page (empty when a letter has no
// place there); any other path is taken as the code page's already (a DEM
// list written by hand, or by a batch job, holds such bytes).
std::string file_name_from_url_bytes(const std::string& path)
{
    bool ascii = true;
    for (char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return path;
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return path;
    std::vector<wchar_t> wide(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), length);
    BOOL lost = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost) return std::string();
    std::vector<char> local(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), -1, local.data(), size, nullptr, &lost);
    return lost ? std::string() : std::string(local.data());
}

// The local path of a file URL: "file://", an empty host or "localhost",
// then the path with its %XX escapes decoded; "/C:/x" is "C:/x".  Empty when
// the URL names another host.
std::string file_url_path(const std::string& url)
{
    std::string rest = url.substr(7);
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::string();
    std::string host = rest.substr(0, slash);
    if (!host.empty() && _stricmp(host.c_str(), "localhost") != 0) return std::string();
    std::string path;
    const std::string encoded = rest.substr(slash);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
            hex_value(encoded[i + 2]) >= 0) {
            path += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
    return file_name_from_url_bytes(path);
}

bool starts_with_ignoring_case(const std::string& text, const char* prefix)
{
    std::size_t length = std::strlen(prefix);
    return text.size() >= length && _strnicmp(text.c_str(), prefix, length) == 0;
}

int file_fetch(const std::string& url, Transfer& transfer)
{
    std::string path = file_url_path(url);
    // Through the platform layer, which opens only files on disk (or NUL):
    // a device would be fetched without end into the temporary file.
    FilePtr in = path.empty() ? FilePtr(nullptr, std::fclose) : file_open(path.c_str(), "rb");
    if (!in) {
        std::fprintf(stderr, "grab: cannot read \"%s\".\n", url.c_str());
        return GRAB_FETCH;
    }
    std::vector<char> chunk(TRANSFER_CHUNK_SIZE);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0) {
        if (!transfer_write(transfer, chunk.data(), got)) return GRAB_WRITE;
    }
    if (std::ferror(in.get())) {
        std::fprintf(stderr, "grab: cannot read \"%s\".\n", url.c_str());
        return GRAB_FETCH;
    }
    return GRAB_OK;
}

int http_fetch(const std::string& url, Transfer& transfer)
{
    InternetPtr session(InternetOpenA("grab", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        std::fputs("grab: the transfer service cannot be started.\n", stderr);
        return GRAB_LIBRARY;
    }
    if (low_speed_watched(transfer)) {
        // A read that brings nothing for the low-speed time is too slow.
        DWORD timeout = static_cast<DWORD>(transfer.low_speed_time) * static_cast<DWORD>(MILLISECONDS);
        InternetSetOptionA(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout);
    }
    const std::string escaped = url_for_transfer(url);
    InternetPtr request(InternetOpenUrlA(session.get(), escaped.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                             INTERNET_FLAG_NO_UI,
                                         0));
    if (!request) {
        std::fprintf(stderr, "grab: cannot fetch \"%s\" (error %lu).\n", url.c_str(), GetLastError());
        return GRAB_FETCH;
    }
    DWORD status = 0;
    DWORD length = sizeof status;
    if (HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                       &length, nullptr) &&
        status >= HTTP_FIRST_FAILURE) {
        std::fprintf(stderr, "grab: \"%s\" answered with status %lu.\n", url.c_str(), status);
        return GRAB_FETCH;
    }
    DWORD total = 0;
    length = sizeof total;
    if (HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &total,
                       &length, nullptr)) {
        transfer.total = total;
    }
    std::vector<char> chunk(TRANSFER_CHUNK_SIZE);
    transfer.window_start = ::GetTickCount64();
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.get(), chunk.data(), TRANSFER_CHUNK_SIZE, &got)) {
            std::fprintf(stderr, "grab: the transfer of \"%s\" failed.\n", url.c_str());
            return GRAB_FETCH;
        }
        if (got == 0) break;
        if (!transfer_write(transfer, chunk.data(), got)) return GRAB_WRITE;
        if (!speed_check(transfer, url)) return GRAB_FETCH;
    }
    if (transfer.total > 0 && transfer.received != transfer.total) {
        std::fprintf(stderr, "grab: the transfer of \"%s\" ended early.\n", url.c_str());
        return GRAB_FETCH;
    }
    return GRAB_OK;
}

}  // namespace

int grab_main(int argc, char** argv)
{
    GrabOptions options;
    if (!grab_arguments_parse(argc, argv, options)) {
        usage_print();
        return GRAB_USAGE;
    }
    bool is_file = starts_with_ignoring_case(options.url, "file://");
    bool is_http = starts_with_ignoring_case(options.url, "http://") ||
                   starts_with_ignoring_case(options.url, "https://");
    if (!is_file && !is_http) {
        std::fprintf(stderr, "grab: unsupported URL \"%s\".\n", options.url.c_str());
        return GRAB_FETCH;
    }

    if (file_is_directory(options.target.c_str())) {
        std::fprintf(stderr, "Cannot write output file \"%s\": it is a folder.\n", options.target.c_str());
        return GRAB_TEMP_FILE;
    }
    FilePtr out(nullptr, std::fclose);
    if (!output_open(options.target.c_str(), "wb", out)) return GRAB_TEMP_FILE;

    Transfer transfer = {out.get(), options.progress, 0, 0, false, options.low_speed_limit,
                         options.low_speed_time, 0, 0};
    int result = is_file ? file_fetch(options.url, transfer) : http_fetch(options.url, transfer);
    if (options.progress) std::fputc('\n', stderr);
    if (result != GRAB_OK && result != GRAB_WRITE) return result;
    if (!output_close(options.target.c_str(), out, result == GRAB_OK)) return GRAB_WRITE;
    return GRAB_OK;
}
