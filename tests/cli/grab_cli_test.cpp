// grab_cli_test.cpp -- the downloader against a small web server on the
// loopback address, and on file URLs.
#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the server sends for /sample.bin: every byte value, CR LF and NUL
// included, so that any text translation or truncation shows.
std::string sample_body()
{
    std::string body;
    for (int i = 0; i < 40000; ++i) body += static_cast<char>((i * 7 + i / 256) & 0xFF);
    body += "\r\n\n\r";
    return body;
}

// Answers each request by its path, one request a connection:
//   /sample.bin  200 with sample_body()
//   /moved       302 to /sample.bin           /loop     302 to itself
//   /to-file     302 to a file URL            /cut      fewer bytes than announced
//   /denied      403                          /trickle  a byte every 50 ms, for 5 s at most
//   anything else  404
class LoopbackServer {
public:
    LoopbackServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd ready = {listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }
    static bool send_all(int client, const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    static void answer(int client)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        std::string body = "not here\n";
        std::string head = "HTTP/1.1 404 Not Found\r\n";
        if (path == "/sample.bin") {
            body = sample_body();
            head = "HTTP/1.1 200 OK\r\n";
        } else if (path == "/moved" || path == "/loop" || path == "/to-file") {
            const char* location = path == "/moved" ? "/sample.bin" : path == "/loop" ? "/loop" : "file:///no-such-file";
            head = std::string("HTTP/1.1 302 Found\r\nLocation: ") + location + "\r\n";
            body = "moved\n";
        } else if (path == "/denied") {
            head = "HTTP/1.1 403 Forbidden\r\n";
        } else if (path == "/trickle") {
            // Ends when the client gives up (a send fails) or after 100 bytes.
            send_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n");
            for (int i = 0; i < 100 && send_all(client, "x"); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return;
        } else if (path == "/cut") {
            send_all(client, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\nonly a part");
            return;
        }
        send_all(client, head + "Content-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// No proxy may stand between the test and its own server.
const EnvChanges NO_PROXY = {{"no_proxy", "*"}, {"NO_PROXY", "*"}, {"http_proxy", std::nullopt},
                             {"HTTP_PROXY", std::nullopt}, {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}};

struct FetchCase {
    const char* name;
    const char* path;
    int exit_code;
    const char* reason;  // what libcurl's reason in the message holds; empty on success
};

const FetchCase FETCH_CASES[] = {
    {"Found", "/sample.bin", 0, ""},
    {"RedirectFollowed", "/moved", 0, ""},
    {"NotFound", "/missing.gif", 1, "404"},
    {"Forbidden", "/denied", 1, "403"},
    {"RedirectLoop", "/loop", 1, "redirects"},
    // A web server must not lead the downloader to a local file.
    {"RedirectToFileRefused", "/to-file", 1, "\"file\""},
    {"ConnectionCutShort", "/cut", 1, "4989 bytes remaining"},
};

void PrintTo(const FetchCase& c, std::ostream* os)
{
    *os << c.name;
}

class GrabFetch : public testing::TestWithParam<FetchCase> {};

// A failure keeps the older file of the target's name and leaves nothing
// else behind; a success replaces it with exactly the bytes sent.
TEST_P(GrabFetch, FetchesOrKeepsTheOldFile)
{
    const FetchCase& c = GetParam();
    LoopbackServer server;
    ASSERT_NE(server.port(), 0) << "cannot listen on 127.0.0.1";
    TempDir dir;
    dir.write("out.bin", "older file");
    std::string url = server.url(c.path);
    ProgramRun run = run_program(GRAB_PATH, {"/f", url, "out.bin"}, dir, NO_PROXY);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bin"});
    if (c.exit_code == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(dir.read("out.bin") == sample_body()) << "the fetched bytes differ";
    } else {
        std::string start = "Cannot fetch \"" + url + "\": ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason, start.size()), std::string::npos) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(dir.read("out.bin"), "older file");
    }
}

INSTANTIATE_TEST_SUITE_P(Server, GrabFetch, testing::ValuesIn(FETCH_CASES),
                         [](const testing::TestParamInfo<FetchCase>& info) { return info.param.name; });

// A failed fetch with no older file leaves the folder empty.
TEST(GrabFiles, FailureLeavesNoFile)
{
    LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    ProgramRun run = run_program(GRAB_PATH, {"/f", server.url("/cut"), "texture.gif"}, dir, NO_PROXY);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(dir.names().empty());
}

// The job fetches the DEM into "elevation.", the file "elevation"; a file
// URL may hold a blank.
TEST(GrabFiles, FileUrlIntoNameWithTrailingDot)
{
    TempDir source;
    source.write("dem file.gz", sample_body());
    TempDir dir;
    std::string url = "file://" + source.path("dem file.gz");
    ProgramRun run = run_program(GRAB_PATH, {"/f", url, "elevation."}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"elevation"});
    EXPECT_TRUE(dir.read("elevation") == sample_body());
}

// An existing target in other letter case is the target, and is replaced.
TEST(GrabFiles, ReplacesTargetOfOtherCase)
{
    TempDir source;
    source.write("t.gif", "GIF89a new");
    TempDir dir;
    dir.write("TEXTURE.GIF", "old");
    ProgramRun run = run_program(GRAB_PATH, {"/f", "file://" + source.path("t.gif"), "texture.gif"}, dir);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TEXTURE.GIF"});
    EXPECT_EQ(dir.read("TEXTURE.GIF"), "GIF89a new");
}

TEST(GrabFiles, MissingLocalFile)
{
    TempDir dir;
    std::string url = "file://" + dir.path("nothing.gz");
    ProgramRun run = run_program(GRAB_PATH, {"/f", url, "elevation.gz"}, dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("Cannot fetch \"" + url + "\": ", 0), 0u) << run.err;
    EXPECT_TRUE(dir.names().empty());
}

TEST(GrabFiles, ProgressBarOnStandardError)
{
    LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    ProgramRun run = run_program(GRAB_PATH, {"/p", "/f", server.url("/sample.bin"), "out.bin"}, dir, NO_PROXY);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    std::string last = "\r[##############################] 100% 40004 of 40004 bytes\n";
    ASSERT_GE(run.err.size(), last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last);
}

// grab's own exit codes, in the order of its checks (the fetch codes are above).
TEST(GrabExit, UsageAndUnwritableTarget)
{
    TempDir dir;
    ProgramRun usage = run_program(GRAB_PATH, {"http://127.0.0.1/x", "x"}, dir);
    EXPECT_EQ(usage.exit_code, 10);
    EXPECT_NE(usage.err.find("Usage: grab [/p] [OPTION]... /f URL file\n"), std::string::npos) << usage.err;
    EXPECT_TRUE(dir.names().empty());

    std::filesystem::create_directory(dir.root() / "folder");
    ProgramRun folder = run_program(GRAB_PATH, {"/f", "file:///unused", "folder"}, dir);
    EXPECT_EQ(folder.exit_code, 2);
    EXPECT_EQ(folder.err, "Cannot write output file \"folder\": it is a folder.\n");

    ProgramRun no_folder = run_program(GRAB_PATH, {"/f", "file:///unused", "no/such/file"}, dir);
    EXPECT_EQ(no_folder.exit_code, 2);
    EXPECT_EQ(no_folder.err, "Cannot open output file \"no/such/file\".\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
}

// A transfer slower than the low-speed limit for the low-speed time fails
// as a fetch does, and keeps the older file; a limit of 0 never gives up.
TEST(GrabSlowServer, GivesUpBelowTheLowSpeedLimit)
{
    LoopbackServer server;
    ASSERT_NE(server.port(), 0);
    TempDir dir;
    dir.write("out.bin", "older file");
    const std::string url = server.url("/trickle");
    ProgramRun slow = run_program(GRAB_PATH, {"--low-speed-limit=100", "--low-speed-time", "1", "/f", url, "out.bin"},
                                  dir, NO_PROXY);
    EXPECT_EQ(slow.exit_code, 1);
    EXPECT_EQ(slow.err.rfind("Cannot fetch \"" + url + "\": ", 0), 0u) << slow.err;
    EXPECT_NE(slow.err.find("too slow"), std::string::npos) << slow.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(dir.read("out.bin"), "older file");
}

// ------------------------------------------------ links, rights, signals

namespace fs = std::filesystem;

mode_t permission_bits(const fs::path& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 07777;
}

// grab writes as the other programs write: through a link to the file it
// names (also one not made yet), the link staying; the copy of a file URL
// never readable by more than its source.
TEST(GrabOutputs, LinksStayAndCopiesKeepTheirSourcesRights)
{
    TempDir source;
    source.write("secret", "owner only");
    ASSERT_EQ(::chmod(source.path("secret").c_str(), 0600), 0);
    const std::string url = "file://" + source.path("secret");
    TempDir dir;
    dir.write("old.bin", "old");
    ASSERT_EQ(::chmod(dir.path("old.bin").c_str(), 0666), 0);
    fs::create_symlink("old.bin", dir.root() / "link.bin");
    fs::create_symlink("made.bin", dir.root() / "dangling.bin");
    for (const char* target : {"new.bin", "link.bin", "dangling.bin"}) {
        ProgramRun run = run_program(GRAB_PATH, {"/f", url, target}, dir);
        EXPECT_EQ(run.exit_code, 0) << target << ": " << run.err;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling.bin", "link.bin", "made.bin", "new.bin", "old.bin"}));
    EXPECT_TRUE(fs::is_symlink(dir.root() / "link.bin"));
    EXPECT_TRUE(fs::is_symlink(dir.root() / "dangling.bin"));
    for (const char* file : {"new.bin", "old.bin", "made.bin"}) {
        EXPECT_EQ(dir.read(file), "owner only") << file;
        EXPECT_EQ(permission_bits(dir.root() / file), 0600u) << file;
    }
}

TEST(GrabOutputs, ReadOnlyTargetIsRefused)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    TempDir source;
    source.write("t.gif", "new");
    TempDir dir;
    dir.write("texture.gif", "kept");
    ASSERT_EQ(::chmod(dir.path("texture.gif").c_str(), 0444), 0);
    ProgramRun run = run_program(GRAB_PATH, {"/f", "file://" + source.path("t.gif"), "texture.gif"}, dir);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "Cannot open output file \"texture.gif\".\n");
    EXPECT_EQ(dir.read("texture.gif"), "kept");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"texture.gif"});
}

// A grab started in dir that the test stops: it fetches a FIFO, which
// hands out only what the test writes into it.
class PipedGrab {
public:
    PipedGrab(const TempDir& dir, const std::string& target) : dir_(dir)
    {
        fifo_ = dir.root().parent_path() / (dir.root().filename().string() + ".fifo");
        ::mkfifo(fifo_.c_str(), 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.root().c_str()) != 0) ::_exit(127);
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            const std::string url = "file://" + fifo_.string();
            ::execl(GRAB_PATH, GRAB_PATH, "/f", url.c_str(), target.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The FIFO opens for writing once grab has opened it for reading.
        for (int tries = 0; tries < 500 && writer_ < 0; ++tries) {
            writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PipedGrab()
    {
        if (writer_ >= 0) ::close(writer_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove(fifo_);
    }
    bool started() const { return pid_ > 0 && writer_ >= 0; }
    void send(const std::string& bytes) const
    {
        if (writer_ >= 0 && ::write(writer_, bytes.data(), bytes.size()) < 0) return;
    }
    // The temporary files in the folder.
    std::vector<std::string> parts() const
    {
        std::vector<std::string> found;
        for (const std::string& name : dir_.names()) {
            if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0) found.push_back(name);
        }
        return found;
    }
    // Waits until grab has made its temporary file.
    bool part_made() const
    {
        for (int tries = 0; tries < 500; ++tries) {
            if (!parts().empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Ends the transfer: the writer closes, grab finishes.  Its status.
    int finish()
    {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
        return wait();
    }
    int stop(int signal_number)
    {
        ::kill(pid_, signal_number);
        return wait();
    }

private:
    int wait()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return status;
    }

    const TempDir& dir_;
    fs::path fifo_;
    pid_t pid_ = -1;
    int writer_ = -1;
    bool ended_ = false;
};

// A file as old as one a killed program left a while ago.
void age(const fs::path& path)
{
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
}

// An interrupt or a termination inside the transfer: the temporary file
// goes with grab, the older file stays, and grab ends by the signal.
TEST(GrabStopped, SignalsRemoveTheTemporaryFile)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        dir.write("elevation.gz", "older");
        PipedGrab grab(dir, "elevation.gz");
        ASSERT_TRUE(grab.started()) << signal_number;
        grab.send(std::string(100000, 'd'));
        ASSERT_TRUE(grab.part_made()) << signal_number;
        const int status = grab.stop(signal_number);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"elevation.gz"}) << signal_number;
        EXPECT_EQ(dir.read("elevation.gz"), "older") << signal_number;
    }
}

// SIGKILL leaves the temporary file; the next output of that name removes
// it once it is old, but never one that a living grab still writes.
TEST(GrabStopped, NextRunRemovesWhatAKilledRunLeft)
{
    TempDir source;
    source.write("dem.gz", "complete");
    const std::string url = "file://" + source.path("dem.gz");
    TempDir dir;
    std::vector<std::string> left;
    {
        PipedGrab killed(dir, "elevation.gz");
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(killed.part_made());
        killed.stop(SIGKILL);
        left = killed.parts();
    }
    ASSERT_EQ(left.size(), 1u);
    // Young, it may still be a living writer's that has just begun.
    EXPECT_EQ(run_program(GRAB_PATH, {"/f", url, "elevation.gz"}, dir).exit_code, 0);
    EXPECT_TRUE(dir.exists(left[0]));

    PipedGrab living(dir, "elevation.gz");
    ASSERT_TRUE(living.started());
    ASSERT_TRUE(living.part_made());
    std::vector<std::string> held = living.parts();
    ASSERT_EQ(held.size(), 2u);
    for (const std::string& name : held) age(dir.root() / name);
    ProgramRun next = run_program(GRAB_PATH, {"/f", url, "elevation.gz"}, dir);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_FALSE(dir.exists(left[0]));
    EXPECT_EQ(living.parts().size(), 1u);
    living.send("fetched last");
    EXPECT_EQ(living.finish(), 0);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"elevation.gz"});
    EXPECT_EQ(dir.read("elevation.gz"), "fetched last");
}

}  // namespace
