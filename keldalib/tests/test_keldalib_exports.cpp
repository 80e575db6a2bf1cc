// Checks the built libkeldalib.so itself: the two entries are exported under their plain names
// and nothing of the implementation leaks out.

#include "keldalib/keldalib.h"

#include "abouttext.h"
#include "testutil.h"

#include <cstdlib>
#include <dlfcn.h>

namespace {

// Loads the built library afresh for each test and reaches it through dlsym alone, so a lookup
// sees what a program loading it at run time would see.
class ExportsTest : public keldatest::InTempDir
{
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        m_library = ::dlopen(KELDALIB_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, so the handle may still be null
        // here.
        if (m_library != nullptr)
            ::dlclose(m_library);
        InTempDir::TearDown();
    }
    void* m_library = nullptr;
};

TEST_F(ExportsTest, PicrecogPicrecogexAndLibvAreTheOnlyEntries)
{
    auto picrecog = reinterpret_cast<RecognitionResult (*)(const char*)>(::dlsym(m_library, "PICRECOG"));
    ASSERT_NE(picrecog, nullptr);
    auto picrecogex
        = reinterpret_cast<RecognitionResult (*)(const char*, PictureFormats)>(::dlsym(m_library, "PICRECOGEX"));
    ASSERT_NE(picrecogex, nullptr);
    EXPECT_NE(::dlsym(m_library, "LIBV"), nullptr);
    // These are the mangled names of keldalib::ReadBitmap(const char*) and
    // keldalib::CountSkinPixels(); a null result shows that they stay hidden.
    EXPECT_EQ(::dlsym(m_library, "_ZN8keldalib10ReadBitmapEPKc"), nullptr);
    EXPECT_EQ(::dlsym(m_library, "_ZN8keldalib15CountSkinPixelsEv"), nullptr);

    keldatest::WriteFile("skin.bmp", keldatest::MakeFlatBitmap(10, 15, keldatest::SkinPixel));
    // The result is the skin count divided by a whole hundredth of the pixels: 10 x 15 gives 150 /
    // 100 = 1, and 150 / 1 = 150, so small pictures can exceed 100.
    EXPECT_EQ(picrecog("skin.bmp"), 150);
    EXPECT_EQ(picrecog("missing.bmp"), RecogFileNotFound);
    EXPECT_EQ(picrecog(nullptr), RecogFileNotFound);
    EXPECT_EQ(picrecogex("skin.bmp", 0), 150);
    EXPECT_EQ(picrecogex(nullptr, 0), RecogFileNotFound);
    // Formats not asked for are not judged, whatever the file holds.
    keldatest::WriteFile("skin.png", keldatest::MakeFlatBitmap(10, 15, keldatest::SkinPixel));
    EXPECT_EQ(picrecogex("skin.png", 0), RecogUnsupportedExtension);
}

TEST_F(ExportsTest, LibvWithoutDisplayPrintsTheAboutTextAndReturnsOk)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto libv = reinterpret_cast<int (*)()>(::dlsym(m_library, "LIBV"));
    ASSERT_NE(libv, nullptr);
    ::testing::internal::CaptureStderr();
    // The capture redirects the stderr descriptor itself, so it also catches what the separately
    // loaded library prints, provided it starts before this call.
    EXPECT_EQ(libv(), AboutBoxOk);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, ExpectedAboutText);
}

} // namespace
