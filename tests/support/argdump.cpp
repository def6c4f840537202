// argdump CODE ARGS... -- prints each argument in brackets, one a line, and
// ends with exit code CODE: the child program of the process tests.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
