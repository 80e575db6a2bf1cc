// PICRECOGEX from many threads at once: every picture gets the result PICRECOG gives it alone.
// Run under ThreadSanitizer too (the tsan preset).

#include "keldalib/picrecog.h"

#include "testutil.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace keldalib;
using namespace keldatest;
namespace fs = std::filesystem;

namespace {

class ConcurrentJudgingTest : public InTempDir
{
};

TEST_F(ConcurrentJudgingTest, EveryThreadGetsWhatPicrecogGivesAlone)
{
    // The fixtures and the sample pictures, a few made here, and damaged copies of each.
    std::vector<fs::path> sources;
    for (const fs::path& folder : { fs::path(TEST_DATA_DIR), fs::path(KELDA_SAMPLES_DIR) }) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file())
                sources.push_back(entry.path());
        }
    }
    WriteFile("flat.bmp", MakeFlatBitmap(120, 90, SkinPixel));
    WriteFile("tiny.bmp", MakeFlatBitmap(9, 9, SkinPixel));
    std::vector<std::string> pictures = { (m_dir / "flat.bmp").string(), (m_dir / "tiny.bmp").string(),
        (m_dir / "missing.jpg").string() };
    for (const fs::path& source : sources) {
        pictures.push_back(source.string());
        std::vector<std::uint8_t> bytes = ReadFile(source);
        bytes.resize(bytes.size() * 2 / 3);
        const fs::path cut = m_dir / ("cut-" + source.filename().string());
        WriteFile(cut, bytes);
        pictures.push_back(cut.string());
    }
    std::vector<RecognitionResult> expected;
    for (const std::string& picture : pictures)
        expected.push_back(RecognizePicture(picture.c_str()));

    constexpr int Threads = 8;
    constexpr int Rounds = 2;
    std::atomic<int> disagreements = 0;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < Threads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < Rounds; ++round) {
                for (std::size_t i = 0; i < pictures.size(); ++i) {
                    // Each thread starts elsewhere in the list, so different pictures overlap.
                    const std::size_t at = (i + static_cast<std::size_t>(thread) * 5) % pictures.size();
                    if (JudgePicture(pictures[at].c_str(), 0) != expected[at])
                        ++disagreements;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(disagreements, 0);
    // Nothing is written anywhere while judging in memory.
    EXPECT_FALSE(fs::exists(TemporaryBitmap));
}

} // namespace
