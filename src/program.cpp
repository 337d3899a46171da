// The program.
#include "main.h"

int main(int argc, char **argv)
{
    return start(argc, argv);
}
