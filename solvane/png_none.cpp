// png_none.cpp -- a build without a PNG library: --png is refused before
// anything is read.
#include "solvane.h"

#include <cstdio>

int png_available()
{
    return 0;
}

int png_write(const RasterImage&, std::FILE*)
{
    std::fprintf(stderr, "solvane: this build writes no PNG pictures\n");
    return 0;
}
