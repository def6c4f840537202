// limited FILE_BYTES MEMORY_BYTES PROGRAM ARGS... -- runs PROGRAM with its
// files limited to FILE_BYTES and its address space to MEMORY_BYTES (0
// leaves a limit as it is), and with the signal of a write beyond the file
// limit at its default action, which ends a program that does not see to it
// itself.  The runner of the limit tests.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

int limit_set(int resource, const char* text)
{
    const rlim_t bytes = std::strtoull(text, nullptr, 10);
    if (bytes == 0) return 1;
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return 0;
    limit.rlim_cur = bytes;
    return setrlimit(resource, &limit) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: limited FILE_BYTES MEMORY_BYTES PROGRAM ARGS...\n");
        return 125;
    }
    std::signal(SIGXFSZ, SIG_DFL);
    if (!limit_set(RLIMIT_FSIZE, argv[1]) || !limit_set(RLIMIT_AS, argv[2])) {
        std::perror("limited: setrlimit");
        return 125;
    }
    execv(argv[3], argv + 3);
    std::perror("limited: execv");
    return 126;
}
