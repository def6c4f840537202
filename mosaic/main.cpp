/*
 * Hands the command line to mosaic_main, whose status becomes the exit code.
 */
#include "mosaic.h"

int main(int argc, char** argv)
{
    return mosaic_main(argc, argv);
}
