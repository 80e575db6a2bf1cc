// keldadecode: decodes one picture for the recognition library in a process of its own (see
// keldalib/decodeisolated.h). Started by the library only:
//   keldadecode <format> <fit pixels> <most pixels>   picture on standard input, memory on fd 3
// Exit code 0 when the outcome is in the shared memory, anything else when it is not.

#include "keldalib/decodeisolated.h"
#include "keldalib/decodeutil.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    char* end = nullptr;
    const std::uint64_t fitPixels = std::strtoull(argv[2], &end, 10);
    if (*end != '\0')
        return 2;
    const std::uint64_t maxPixels = std::strtoull(argv[3], &end, 10);
    if (*end != '\0' || maxPixels > picture_decode::MaxPicturePixels)
        return 2;
    using picture_decode::IsolatedFormat;
    if (std::strcmp(argv[1], "wmf") == 0) {
        return picture_decode::RunIsolatedDecoder(
            IsolatedFormat::Metafile, picture_decode::RenderMetafileInProcess, fitPixels, maxPixels);
    }
    if (std::strcmp(argv[1], "heif") == 0) {
        return picture_decode::RunIsolatedDecoder(
            IsolatedFormat::Heif, picture_decode::DecodeHeifInHelper, fitPixels, maxPixels);
    }
    return 2;
}
