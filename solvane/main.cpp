/*
 * Passes the command line unchanged to solvane_main, whose result becomes the exit status.
 */
#include "solvane.h"

int main(int argc, char** argv)
{
    return solvane_main(argc, argv);
}
