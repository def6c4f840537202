// main.cpp -- the relief program.
#include "relief.h"

int main(int argc, char** argv)
{
    return relief_main(argc, argv);
}
