// libFuzzer target: each input becomes a picture file that the recognition entry judges; its
// magic bytes (or else its first byte) choose the extension. Build with clang and -DKELDA_FUZZ=ON, then run e.g.
//   build-fuzz/bin/keldalib_fuzz -max_len=16384 -artifact_prefix=$PWD/ corpus/ keldalib/tests/data/
// (an absolute artifact prefix: the target changes the current directory during each call)
// Every input must end with a code or a share; crashes, hangs and leaks are findings.

#include "keldalib/picrecog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A private folder for the input file and the temporary bitmap.
const std::string& WorkDir()
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/keldalib-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const names[] = { "input.bmp", "input.jpg", "input.gif", "input.wmf" };
    // Seeds from tests/data start with their own magic bytes; pick the type from them when they do.
    const char* name = names[data[0] % 4];
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        name = names[1];
    else if (size >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F')
        name = names[2];
    else if (size >= 4 && data[0] == 0xD7 && data[1] == 0xCD && data[2] == 0xC6 && data[3] == 0x9A)
        name = names[3];
    else if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        name = names[0];
    // The library writes its temporary bitmap into the current directory; the fuzzer itself
    // keeps working with relative corpus paths, so the directory is changed for the call only.
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous < 0 || ::chdir(WorkDir().c_str()) != 0)
        std::abort();
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const RecognitionResult result = keldalib::RecognizePicture(name);
    (void)result;
    ::unlink(name);
    ::unlink(keldalib::TemporaryBitmap);
    if (::fchdir(previous) != 0)
        std::abort();
    ::close(previous);
    return 0;
}
