// main.cpp -- the unzip program.
#include "unzip.h"

int main(int argc, char** argv)
{
    return unzip_main(argc, argv);
}
