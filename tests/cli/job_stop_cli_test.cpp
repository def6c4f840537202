// job_stop_cli_test.cpp -- a stopped or killed job stops whole, and two jobs
// started at once in one folder never mix (POSIX systems: signals and
// processes started side by side).
//
// The job runs with jobcmd as its interpreter and stand-ins for its
// programs: argdump for every program, but for a slow downloader (a shell
// script that notes its own and its parent's process and sleeps) where a
// job is to be stopped on the way.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const JOB_PROGRAMS[] = {"grab", "gzip", "unzip", "relief", "tint", "unpal", "warp", "blend", "mkscene"};

// The slow downloader: notes "PID PARENT" in grab.pids (written whole, then
// renamed) and sleeps in its own process.
const char* const SLOW_GRAB =
    "#!/bin/sh\n"
    "echo \"$$ $PPID\" > grab.pids.new && mv grab.pids.new grab.pids\n"
    "exec sleep 30\n";

// A folder of stand-ins: jobcmd, and argdump under every program's name.
class StandIns {
public:
    explicit StandIns(bool slow_grab)
    {
        fs::copy_file(JOBCMD_PATH, folder_.root() / "jobcmd");
        for (const char* program : JOB_PROGRAMS) fs::copy_file(ARGDUMP_PATH, folder_.root() / program);
        if (slow_grab) {
            fs::remove(folder_.root() / "grab");
            folder_.write("grab", SLOW_GRAB);
            fs::permissions(folder_.root() / "grab", fs::perms::owner_all);
        }
    }
    std::string folder() const { return folder_.root().string(); }

private:
    TempDir folder_;
};

// The inputs of jobs for two corners.
void job_inputs_write(const TempDir& dir)
{
    dir.write("conf.txt",
              "IMG_URLFORMAT http://photo.example/?x=%.4f&y=%.4f\nSV_IMAGEWIDTH 0.125\nSV_DEMLISTFILE dems.txt\n"
              "SV_RECTFILE rect.txt\n");
    dir.write("dems.txt",
              "name\tstate\tlong\tlat\tscale\turl\n"
              "A\tMD\t-77.125\t39\t24K\thttp://dem.example/a\n"
              "B\tMD\t-78.125\t40\t24K\thttp://dem.example/b\n");
    dir.write("rect.txt", "39 10 20 630 25 5 590 640 600 640 480\n40 10 20 630 25 5 590 640 600 640 480\n");
}

// scenejob started in the folder and left running: its standard output
// and error go to files beside the folder.
pid_t scenejob_start(const TempDir& dir, const StandIns& stand_ins, const std::vector<std::string>& corner,
                     const std::string& capture)
{
    pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(dir.root().c_str()) != 0) ::_exit(120);
    ::setenv("SCENEJOBCONFPATH", "conf.txt", 1);
    ::setenv("COMSPEC", (stand_ins.folder() + "/jobcmd").c_str(), 1);
    ::setenv("PATH", (stand_ins.folder() + ":/bin:/usr/bin").c_str(), 1);
    ::unsetenv("SCENEJOBCOMMAND");
    int out = ::open((capture + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((capture + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<std::string> words = {SCENEJOB_PATH};
    words.insert(words.end(), corner.begin(), corner.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    ::execv(SCENEJOB_PATH, argv.data());
    ::_exit(122);
}

// True while the process exists and has not ended (a zombie has).
bool process_alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return ::kill(pid, 0) == 0;
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits up to the limit for the condition; true when it held.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct StopCase {
    const char* name;
    int signal_number;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

const StopCase STOP_CASES[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
    {"Kill", SIGKILL},
};

class JobStop : public testing::TestWithParam<StopCase> {};

// Stopped during its download, scenejob ends as the signal ends a program,
// and neither its interpreter nor the downloader outlives it.
TEST_P(JobStop, NoProcessOfTheJobOutlivesIt)
{
    const StopCase& c = GetParam();
    StandIns stand_ins(true);
    TempDir dir;
    TempDir capture;
    job_inputs_write(dir);
    pid_t scenejob = scenejob_start(dir, stand_ins, {"-77.125", "39"}, capture.path("scenejob"));
    ASSERT_GT(scenejob, 0);
    bool started = wait_for([&] { return dir.exists("grab.pids"); }, std::chrono::seconds(10));
    if (!started) ::kill(scenejob, SIGKILL);
    ASSERT_TRUE(started) << read_file(capture.path("scenejob.err"));
    std::istringstream pids(dir.read("grab.pids"));
    pid_t grab = 0;
    pid_t jobcmd = 0;
    pids >> grab >> jobcmd;
    ASSERT_GT(grab, 0);
    ASSERT_GT(jobcmd, 0);

    ASSERT_EQ(::kill(scenejob, c.signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(scenejob, &status, 0), scenejob);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << "status " << status;
    EXPECT_TRUE(wait_for([&] { return !process_alive(grab) && !process_alive(jobcmd); }, std::chrono::seconds(5)))
        << "a process of the job outlived it";
    if (process_alive(grab)) ::kill(grab, SIGKILL);
    if (process_alive(jobcmd)) ::kill(jobcmd, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Signals, JobStop, testing::ValuesIn(STOP_CASES),
                         [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Two scenejobs started at once in one folder, again and again: each runs
// its own job to the end, or is refused at once; none runs the other's job.
TEST(JobFolderRace, TwoJobsAtOnceNeverMix)
{
    StandIns stand_ins(false);
    TempDir capture;
    const std::vector<std::string> corners[2] = {{"-77.125", "39"}, {"-78.125", "40"}};
    const std::string own_urls[2] = {"[http://photo.example/?x=-77.0625&y=38.9375]",
                                     "[http://photo.example/?x=-78.0625&y=39.9375]"};
    int refused = 0;
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        job_inputs_write(dir);
        pid_t jobs[2];
        for (int i = 0; i < 2; ++i) {
            jobs[i] = scenejob_start(dir, stand_ins, corners[i], capture.path("job" + std::to_string(i)));
        }
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(jobs[i], &status, 0), jobs[i]);
            ASSERT_TRUE(WIFEXITED(status));
            const std::string out = read_file(capture.path("job" + std::to_string(i) + ".out"));
            const std::string err = read_file(capture.path("job" + std::to_string(i) + ".err"));
            if (WEXITSTATUS(status) == 12) {
                ++refused;
                EXPECT_EQ(err, "Another scenejob is running its job in this folder: \"SCENEJOB.BAT\" is in use.\n");
                EXPECT_EQ(out, "\nSolvane's SCENEJOB\n");
                continue;
            }
            EXPECT_EQ(WEXITSTATUS(status), 0) << err;
            EXPECT_NE(out.find(own_urls[i]), std::string::npos) << out;
            EXPECT_EQ(out.find(own_urls[1 - i]), std::string::npos) << "ran the other job:\n" << out;
            EXPECT_NE(out.find("Scenery creation successfully completed."), std::string::npos) << out;
        }
    }
    std::printf("%d of 20 runs were refused as the folder was busy\n", refused);
}

}  // namespace
