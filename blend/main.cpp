/*
 * Hands the arguments to blend_main and exits with its result.
 */
#include "blend.h"

int main(int argc, char** argv)
{
    return blend_main(argc, argv);
}
