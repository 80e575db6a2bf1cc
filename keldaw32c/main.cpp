#include "keldaw32c/keldaw32ccrt.h"
#include "keldaw32c/keldaw32crun.h"
#include "shared/platform/PlatProgram.h"

#include <clocale>

int main(int argc, char** argv)
{
    // Dates, times and the terminal's character set follow the user's locale.
    std::setlocale(LC_ALL, "");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ConsoleStart();
    const int code = RunKeldaw32c(arguments, PlatProgramFolder());
    ConsoleFinish();
    return code;
}
