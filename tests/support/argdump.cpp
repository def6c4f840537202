// argdump CODE ARGS... -- prints each argument in brackets, one a line, and
// ends with exit code CODE: the child program of the process tests.  When
// the environment variable ARGDUMP_EXIT_CODE is set, its value is the exit
// code instead and every argument is printed, so that argdump can stand in
// for a program whose arguments the test does not choose (an interpreter
// started as "COMSPEC /c file").
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const char* forced = std::getenv("ARGDUMP_EXIT_CODE");
    for (int i = forced ? 1 : 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    if (forced) return std::atoi(forced);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
