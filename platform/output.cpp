// output.cpp -- opening and closing the output of a program, with the
// messages every program prints when that fails.
#include "platform.h"

const char* const OUTPUT_OPEN_MESSAGE = "Cannot open output file \"%s\".\n";
const char* const OUTPUT_WRITE_MESSAGE = "Cannot write output file \"%s\".\n";

int output_open(const char* path, const char* mode, FilePtr& file, const char* open_message)
{
    file = file_open(path, mode);
    if (file) return 1;
    std::fprintf(stderr, open_message, path);
    return 0;
}

// written is 0 when the caller already saw a write fail; the output is
// closed either way.
int output_close(const char* path, FilePtr& file, int written)
{
    if (file_close_output(file) && written) return 1;
    std::fprintf(stderr, OUTPUT_WRITE_MESSAGE, path);
    return 0;
}
