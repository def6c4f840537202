// main.cpp -- the scenejob program.
#include "scenejob.h"

int main(int argc, char** argv)
{
    return scenejob_main(argc, argv);
}
