// grab.h -- the downloader that the scenery batch job runs.
//
// grab [/p] [--low-speed-limit=BYTES] [--low-speed-time=SECONDS] /f URL file
//
// Fetches an http, https, ftp or file URL into file, following redirects
// (to http, https and ftp only).  The file is written as every program of
// the chain writes its output (output_open): the data goes to a temporary
// file in the target's folder that is renamed to the target's name once
// everything has arrived, so a failed or interrupted fetch never leaves a
// partial file under that name and an older file of that name is kept; a
// target that is a link is written through, a read-only one is refused.
// The copy of a file URL gets no wider permission bits than its source.  An
// HTTP status of 400 or more is a failure, and so is a transfer slower than
// the low-speed limit (bytes a second) for the low-speed time.  "/p" draws a
// progress bar on standard error.  Messages go to standard error; on
// success nothing is printed.
//
// grab.cpp fetches through libcurl; grab_win32.cpp is the Windows build,
// over WinINet (file, http and https URLs), with the same command line and
// exit codes.  grab_common.cpp holds what both share.
#ifndef GRAB_GRAB_H
#define GRAB_GRAB_H

#include <cstdint>
#include <string>

// Exit codes, in the order the checks run.
enum GrabExit {
    GRAB_OK = 0,    // the file was fetched
    GRAB_USAGE = 10,     // not "[/p] [OPTION]... /f URL file"
    GRAB_LIBRARY = 5,    // the transfer library cannot be started
    GRAB_TEMP_FILE = 2,  // the target is a folder, or the temporary file cannot be created
    GRAB_FETCH = 1,      // the transfer failed: no connection, a missing file, an
                         // HTTP status of 400 or more, too many redirects, a file
                         // URL that names a device other than the null device, ...
                         // or slower than the low-speed limit for the low-speed time
    GRAB_WRITE = 3       // writing, closing or renaming the temporary file failed
};

// Width of the progress bar in characters, between its brackets.
constexpr int PROGRESS_BAR_WIDTH = 30;
// At most this many redirects are followed.
constexpr long MAX_REDIRECTS = 20;
// Seconds allowed for a connection to be made.
constexpr long CONNECT_TIMEOUT_SECONDS = 30;
// A transfer that moves fewer than LOW_SPEED_LIMIT bytes a second for
// LOW_SPEED_SECONDS fails, unless the options say otherwise.
constexpr long LOW_SPEED_LIMIT = 1024;
constexpr long LOW_SPEED_SECONDS = 60;

// The command line, taken apart.
struct GrabOptions {
    bool progress = false;                    // "/p"
    long low_speed_limit = LOW_SPEED_LIMIT;   // "--low-speed-limit": bytes a second, 0 none
    long low_speed_time = LOW_SPEED_SECONDS;  // "--low-speed-time": seconds, 0 none
    std::string url;
    std::string target;
};

// 1 when the arguments are "[/p] [OPTION]... /f URL file" (the switches in
// any order and letter case, also with "-"; the options in GNU style, as
// "--name=VALUE" or "--name VALUE", with a whole number of at least 0),
// with options filled in.
int grab_arguments_parse(int argc, const char* const* argv, GrabOptions& options);
// The URL as handed to the transfer: blanks, which the URL syntax does not
// allow but DEM lists hold, written as "%20".
std::string url_for_transfer(const std::string& url);
// The progress bar for received of total bytes; total 0 or less is unknown.
std::string progress_bar_text(std::int64_t received, std::int64_t total);

int grab_main(int argc, char** argv);

#endif
