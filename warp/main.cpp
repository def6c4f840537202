// main.cpp -- starts warp.
#include "warp.h"

int main(int argc, char** argv)
{
    return warp_main(argc, argv);
}
