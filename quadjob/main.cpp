// main.cpp -- the quadjob program.
#include "quadjob.h"

int main(int argc, char** argv)
{
    return quadjob_main(argc, argv);
}
