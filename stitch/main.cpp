/*
 * Hands the command line to stitch_main and returns its exit code.
 */
#include "stitch.h"

int main(int argc, char** argv)
{
    return stitch_main(argc, argv);
}
