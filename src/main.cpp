// The program.
#include "start.h"

int main(int argc, char **argv)
{
    return start(argc, argv);
}
