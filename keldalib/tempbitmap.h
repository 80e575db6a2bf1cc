#pragma once

// Writing a decoded picture as a 24-bit bitmap file while loading it into the pixel store.

#include "keldalib/picturedecode.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keldalib {

// Where the temporary bitmap of a conversion is written: "$$$$$$$$.bmp" in the current directory
// when that directory may be written, as always. Otherwise (a program started from a desktop
// launcher in a read-only program folder, say) the same name in a folder of the user's own that
// no one else may enter: $XDG_RUNTIME_DIR/kelda when that variable names an absolute folder owned
// by the user, else $XDG_CACHE_HOME/kelda (absolute only) or $HOME/.cache/kelda, made with mode
// 0700 when missing. Never a fixed name in a folder others may write. When none of them can be
// used, the plain name is returned and the conversion fails in the current directory.
[[nodiscard]] std::string TemporaryBitmapPath();

// Rows are decoded straight into PixelStore (bottom row first, as the file stores them) and
// handed in blocks of finished rows to a writer thread, so writing the file overlaps the decoding
// instead of following it; the call joins the thread before it returns. Only pictures that fit
// into the store are taken (decoders reduce larger ones first), so the file always holds exactly
// the pixels that are counted. The file is made without a name in the output's folder (under a
// fresh private name where the filesystem cannot do that) and renamed over the output only when
// complete.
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
    // Opens the file to write, without a name where the filesystem allows it.
    bool OpenUnnamedFile();
    // Closes the file and gives it the output's name, with signals held back meanwhile.
    bool PutIntoPlace();
    void Discard();
    bool WriteStoreRows(std::uint64_t firstFileRow, std::uint64_t count);
    void QueueStoreRows(std::uint64_t firstFileRow, std::uint64_t count);
    bool StopWriter();
    void WriterLoop();

    std::string m_output;
    std::string m_tempName;
    int m_fd = -1;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint64_t m_stride = 0;
    // Rows arrive top first; the first m_rowsWritten of them are already in the file, as long
    // as they came in order.
    bool m_inOrder = true;
    std::uint32_t m_nextRow = 0;
    std::uint32_t m_rowsWritten = 0;

    // Blocks of file rows waiting for the writer thread, and its outcome.
    std::thread m_writer;
    std::mutex m_queueLock;
    std::condition_variable m_queueSignal;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_queue;
    bool m_writerStop = false;
    bool m_writerFailed = false;
};

} // namespace keldalib
