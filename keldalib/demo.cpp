// Prints "<path>: <result>" for every file named on the command line, judged by PICRECOG.

#include "keldalib/keldalib.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s picture...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        std::printf("%s: %u\n", argv[i], static_cast<unsigned>(PICRECOG(argv[i])));
    return 0;
}
