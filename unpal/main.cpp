// main.cpp -- starts unpal.
#include "unpal.h"

int main(int argc, char** argv)
{
    return unpal_main(argc, argv);
}
