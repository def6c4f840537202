// main.cpp -- starts grab.
#include "grab.h"

int main(int argc, char** argv)
{
    return grab_main(argc, argv);
}
