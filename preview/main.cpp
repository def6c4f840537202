/*
 * Passes the command line unchanged to preview_main, whose result becomes the exit status.
 */
#include "preview.h"

int main(int argc, char** argv)
{
    return preview_main(argc, argv);
}
