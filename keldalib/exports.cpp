// The two entries libkeldalib.so exports; everything else in the library stays hidden.

#include "keldalib/keldalib.h"
#include "keldalib/picrecog.h"

extern "C" KELDALIB_EXPORT RecognitionResult PICRECOG(const char* fileName)
{
    return keldalib::RecognizePicture(fileName);
}

extern "C" KELDALIB_EXPORT RecognitionResult PICRECOGEX(const char* fileName, PictureFormats formats)
{
    return keldalib::JudgePicture(fileName, formats);
}

extern "C" KELDALIB_EXPORT int LIBV(void)
{
    return keldalib::ShowAbout();
}
