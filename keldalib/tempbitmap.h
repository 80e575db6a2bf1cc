#pragma once

// Writing a decoded picture as a 24-bit bitmap file while loading it into the pixel store.

#include "keldalib/picturedecode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldalib {

// Rows of pictures that fit into PixelStore are decoded straight into it (bottom row first, as
// the file stores them) and written in a few large writes at the end; larger pictures go row by
// row to their place in the file, and their first PixelStoreCapacity pixels in file order are
// copied into the store. The file is made under a fresh private name in the output's folder and
// renamed over the output only when complete.
class BitmapFileSink final : public picture_decode::PictureSink
{
public:
    explicit BitmapFileSink(std::string output);
    ~BitmapFileSink() override;
    BitmapFileSink(const BitmapFileSink&) = delete;
    BitmapFileSink& operator=(const BitmapFileSink&) = delete;

    bool Begin(std::uint32_t width, std::uint32_t height) override;
    std::uint8_t* Row(std::uint32_t y) override;
    bool RowDone(std::uint32_t y) override;

    // Writes what is still in memory, closes the file and renames it into place.
    [[nodiscard]] bool Finish();

private:
    void Discard();

    std::string m_output;
    std::string m_tempName;
    int m_fd = -1;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint64_t m_stride = 0;
    bool m_inStore = false;
    bool m_failed = false;
    std::vector<std::uint8_t> m_row;
};

} // namespace keldalib
