/*
 * Hands the command line to mkscene_main and returns its exit code.
 */
#include "mkscene.h"

int main(int argc, char** argv)
{
    return mkscene_main(argc, argv);
}
