// main.cpp -- starts tint.
#include "tint.h"

int main(int argc, char** argv)
{
    return tint_main(argc, argv);
}
