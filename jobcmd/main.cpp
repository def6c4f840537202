// main.cpp -- starts jobcmd.
#include "jobcmd.h"

int main(int argc, char** argv)
{
    return jobcmd_main(argc, argv);
}
