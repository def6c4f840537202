// main.cpp -- the gzip program.
#include "gzip.h"

int main(int argc, char** argv)
{
    return gzip_main(argc, argv);
}
