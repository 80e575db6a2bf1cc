/*
 * Turns a picture file into five class probabilities. Judge reads the pixels, borrows a Classifier
 * (an idle copy, or a newly loaded one), lets it scale the pixels into its own input buffer and
 * run the network, and hands the copy back. One mutex guards the idle copies and the failure
 * state; it is held while a model loads, but not while a picture is read or judged. After a failed
 * load the service gives no more opinions.
 */
#include "opinion/secondopinion.h"

#include "keldalib/picturetypes.h"
#include "opinion/bitmappixels.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace second_opinion {

// An opinion still at its initial zeros gives 0, which is Drawing, so the result means something
// only after a successful run.
std::size_t Opinion::TopClass() const
{
    return static_cast<std::size_t>(
        std::max_element(probabilities.begin(), probabilities.end()) - probabilities.begin());
}

// Run accepts sums up to 0.01 away from 1, so this can come out slightly above 1.
float Opinion::ExplicitShare() const
{
    return probabilities[ClassPorn] + probabilities[ClassHentai] + probabilities[ClassSexy];
}

// Only the top class's own probability counts: Neutral 0.45 and Drawing 0.40 do not reach a
// threshold of 0.5 together.
bool Opinion::HarmlessAtLeast(float threshold) const
{
    const std::size_t top = TopClass();
    return (top == ClassNeutral || top == ClassDrawing) && probabilities[top] >= threshold;
}

namespace {

// Where one output row or column reads from: the two source indices and the weight of the second.
struct Tap
{
    // Both indices stay within the picture. At a whole position they are equal and the fraction is
    // 0.
    std::uint32_t low;
    std::uint32_t high;
    double fraction;
};

// TensorFlow.js's source positions for alignCorners true: ratio (old - 1) / (new - 1), taken in
// double precision like its JavaScript kernel.
std::vector<Tap> Taps(std::uint32_t oldSize)
{
    std::vector<Tap> taps(InputSide);
    // oldSize must be at least 1, or the unsigned subtraction wraps. Size 447 gives ratio 446 /
    // 223 = 2, so output 5 reads source 10 exactly; size 1 gives ratio 0, so every output reads
    // source 0.
    const double ratio = static_cast<double>(oldSize - 1) / static_cast<double>(InputSide - 1);
    for (std::size_t i = 0; i < InputSide; ++i) {
        const double position = ratio * static_cast<double>(i);
        const double low = std::max(0.0, std::floor(position));
        taps[i].low = static_cast<std::uint32_t>(low);
        // Rounding can put the last position a hair above oldSize - 1; without the limit, ceil
        // would then point one past the edge.
        taps[i].high = std::min(oldSize - 1, static_cast<std::uint32_t>(std::ceil(position)));
        taps[i].fraction = position - low;
    }
    return taps;
}

} // namespace

// bgr must hold width * height * 3 bytes, with neither side 0. Each output value blends at most
// four source pixels, so when a large picture shrinks, the pixels between those positions have no
// influence.
void PrepareInput(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, float* input)
{
    constexpr std::size_t plane = InputSide * InputSide;
    // The picture's bytes divided by 255 as float32, as the classifier's toFloat().div(255) gives them.
    auto value = [&](std::uint32_t x, std::uint32_t y, std::size_t rgb) {
        // Red is channel 0 here but the third byte of a pixel: for x = 1, y = 0 it is byte 3 + 2 =
        // 5.
        const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3 + (2 - rgb);
        return static_cast<float>(bgr[offset]) / 255.0f;
    };
    // A shortcut: the resize below would have ratio 1 and fractions of 0, and so give the same
    // values with more work.
    if (width == InputSide && height == InputSide) {
        for (std::uint32_t y = 0; y < InputSide; ++y) {
            for (std::uint32_t x = 0; x < InputSide; ++x) {
                for (std::size_t c = 0; c < 3; ++c)
                    input[c * plane + y * InputSide + x] = value(x, y, c);
            }
        }
        return;
    }
    const std::vector<Tap> rows = Taps(height);
    const std::vector<Tap> columns = Taps(width);
    for (std::size_t r = 0; r < InputSide; ++r) {
        const Tap& row = rows[r];
        for (std::size_t col = 0; col < InputSide; ++col) {
            const Tap& column = columns[col];
            for (std::size_t c = 0; c < 3; ++c) {
                const double topLeft = value(column.low, row.low, c);
                const double topRight = value(column.high, row.low, c);
                const double bottomLeft = value(column.low, row.high, c);
                const double bottomRight = value(column.high, row.high, c);
                // First along the columns, then between the two rows, in double and rounded to
                // float once at the end. With top corners 0 and 1, bottom corners 1 and 1, column
                // fraction 0.25 and row fraction 0.5: top is 0.25, bottom is 1, the result 0.625.
                const double top = topLeft + (topRight - topLeft) * column.fraction;
                const double bottom = bottomLeft + (bottomRight - bottomLeft) * column.fraction;
                input[c * plane + r * InputSide + col] = static_cast<float>(top + (bottom - top) * row.fraction);
            }
        }
    }
}

bool ReadPicturePixels(const char* fileName, picture_decode::DecodedPicture& picture, std::string& error)
{
    using keldalib::PictureType;
    using picture_decode::DecodeStatus;
    picture = picture_decode::DecodedPicture {};
    // The classifier sees a picture's colours as stored, its transparency dropped.
    const picture_decode::AlphaDroppedScope alphaDropped;
    // The file name alone decides the type. PictureTypeCount means no match and has to be ruled
    // out before the table is indexed.
    const std::size_t row = keldalib::PictureTypeRowOf(fileName);
    if (row == keldalib::PictureTypeCount) {
        error = "not a picture type the suite reads";
        return false;
    }
    const PictureType type = keldalib::PictureTypeTable[row].decoder;
    // The bitmap reader makes its own checks for size and empty pictures, so returning here skips
    // none of them.
    if (type == PictureType::Bitmap)
        return ReadBitmapPixels(fileName, picture, error);
    switch (picture_decode::DecodePictureFile(fileName, keldalib::DecodedFormat(type), picture)) {
    case DecodeStatus::Ok:
        break;
    case DecodeStatus::CannotOpen:
        error = "cannot be opened for reading";
        return false;
    case DecodeStatus::TooLarge:
        error = "the picture is too large";
        return false;
    case DecodeStatus::Damaged:
    case DecodeStatus::Stopped:
        error = "damaged or not a picture of its type";
        return false;
    }
    // An empty picture must not get as far as Taps, which subtracts 1 from each side.
    if (picture.width == 0 || picture.height == 0) {
        error = "the picture has no pixels";
        return false;
    }
    return true;
}

namespace {

// Atomic because the mutex of an OpinionService orders only that service's own loads; other
// callers of Load may count at the same time.
std::atomic<int> g_modelLoads { 0 };

} // namespace

int ModelLoads()
{
    return g_modelLoads.load();
}

// The input buffer belongs to the copy and is overwritten by each picture, which is why two
// threads must not share a copy.
struct Classifier::Impl
{
    cv::dnn::Net net;
    std::vector<float> input = std::vector<float>(InputValues);
};

Classifier::Classifier(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here, where Impl is complete; unique_ptr could not delete it from the header's forward
// declaration.
Classifier::~Classifier() = default;

// The log level and thread count set here apply to the whole process, so they also affect any
// other use of OpenCV in it.
std::unique_ptr<Classifier> Classifier::Load(const std::string& modelPath, std::string& error)
{
    // OpenCV's own log lines would mix into the programs' output; failures come back as messages.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    // Pictures are judged on several threads of our own, one picture each; OpenCV's own threads
    // would only compete with them, and one picture's time is measured on one core.
    cv::setNumThreads(1);
    // Counted before the file is looked at, so a failed attempt counts too.
    ++g_modelLoads;
    std::error_code ec;
    // With an error code, a path that cannot be examined gives false instead of an exception. A
    // folder is reported as missing as well.
    if (!std::filesystem::is_regular_file(modelPath, ec)) {
        error = "the model file " + modelPath + " is missing";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    try {
        impl->net = cv::dnn::readNetFromONNX(modelPath);
        if (impl->net.empty()) {
            error = "the model file " + modelPath + " holds no model";
            return nullptr;
        }
        impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const cv::Exception&) {
        // cv::Exception derives from std::exception, so this handler has to come before the
        // general one.
        error = "the model file " + modelPath + " is damaged";
        return nullptr;
    } catch (const std::exception&) {
        error = "the model file " + modelPath + " cannot be read";
        return nullptr;
    }
    // make_unique cannot reach the private constructor. impl is empty after the move, so the trial
    // run below takes its input, still all zeros, from the new classifier.
    std::unique_ptr<Classifier> classifier(new Classifier(std::move(impl)));
    // A model of another shape shows itself on its first run: it refuses the input or gives
    // something other than five probabilities.
    Opinion opinion;
    std::string runError;
    if (!classifier->Run(classifier->m_impl->input.data(), opinion, runError)) {
        error = "the model file " + modelPath + " is not the classifier's model: " + runError;
        return nullptr;
    }
    return classifier;
}

// On failure the opinion may already be partly overwritten; callers use it only after true.
bool Classifier::Run(const float* input, Opinion& opinion, std::string& error)
{
    try {
        const int shape[] = { 1, 3, static_cast<int>(InputSide), static_cast<int>(InputSide) };
        // The model only reads its input; OpenCV's Mat wants a pointer it may write.
        cv::Mat blob(4, shape, CV_32F, const_cast<float*>(input));
        // The Mat refers to the caller's floats without copying them, so they have to stay valid
        // and unchanged until forward returns.
        m_impl->net.setInput(blob);
        const cv::Mat output = m_impl->net.forward();
        // Checked before the values are read, since the loop below relies on ClassCount floats
        // being there.
        if (output.type() != CV_32F || output.total() != ClassCount) {
            error = "it gives " + std::to_string(output.total()) + " values instead of " + std::to_string(ClassCount);
            return false;
        }
        const float* values = output.ptr<float>();
        float sum = 0;
        for (std::size_t i = 0; i < ClassCount; ++i) {
            // Written as a negated range so that NaN, for which every comparison is false, is
            // refused too.
            if (!(values[i] >= 0.0f && values[i] <= 1.0f)) {
                error = "it gives no probabilities";
                return false;
            }
            opinion.probabilities[i] = values[i];
            sum += values[i];
        }
        // Rounded floats seldom add up to exactly 1: a sum of 0.995 passes, 0.98 does not.
        if (std::fabs(sum - 1.0f) > 0.01f) {
            error = "its values do not add up to 1";
            return false;
        }
    } catch (const cv::Exception&) {
        error = "the model cannot be run on the picture";
        return false;
    }
    return true;
}

bool Classifier::Classify(const picture_decode::DecodedPicture& picture, Opinion& opinion, std::string& error)
{
    PrepareInput(picture.pixels.data(), picture.width, picture.height, m_impl->input.data());
    return Run(m_impl->input.data(), opinion, error);
}

bool Classifier::ClassifyFile(const char* fileName, Opinion& opinion, std::string& error)
{
    picture_decode::DecodedPicture picture;
    if (!ReadPicturePixels(fileName, picture, error))
        return false;
    return Classify(picture, opinion, error);
}

OpinionService::OpinionService(std::string modelPath)
    : m_modelPath(std::move(modelPath))
{
}

OpinionService::~OpinionService() = default;

// The caller owns the copy until it calls Return. A new one is loaded only when none is idle, so
// four threads judging at once lead to at most four copies.
std::unique_ptr<Classifier> OpinionService::Borrow(std::string& error)
{
    std::lock_guard lock(m_mutex);
    // Looked at before the idle copies: once any load has failed, copies that did load are no
    // longer lent out.
    if (m_failed) {
        error = m_failure;
        return nullptr;
    }
    if (!m_idle.empty()) {
        std::unique_ptr<Classifier> classifier = std::move(m_idle.back());
        m_idle.pop_back();
        return classifier;
    }
    // Loading under the lock: a thread that comes while the first copy loads waits for it and
    // learns of a failure instead of trying the same file again.
    std::unique_ptr<Classifier> classifier = Classifier::Load(m_modelPath, error);
    if (!classifier) {
        m_failed = true;
        m_failure = error;
    }
    return classifier;
}

void OpinionService::Return(std::unique_ptr<Classifier> classifier)
{
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(classifier));
}

std::optional<Opinion> OpinionService::Judge(const char* fileName, std::string* error)
{
    std::string message;
    {
        // Spares reading a picture that can get no opinion. The lock ends with this block, and
        // Borrow checks again because a load may fail in the meantime.
        std::lock_guard lock(m_mutex);
        if (m_failed) {
            if (error)
                *error = m_failure;
            return std::nullopt;
        }
    }
    picture_decode::DecodedPicture picture;
    // The picture is read before a model copy is taken, so a copy is busy only while it runs.
    if (!ReadPicturePixels(fileName, picture, message)) {
        if (error)
            *error = message;
        return std::nullopt;
    }
    std::unique_ptr<Classifier> classifier = Borrow(message);
    if (!classifier) {
        if (error)
            *error = message;
        return std::nullopt;
    }
    Opinion opinion;
    const bool judged = classifier->Classify(picture, opinion, message);
    // Handed back before the result is looked at, so a picture that fails does not cost the
    // service a loaded copy.
    Return(std::move(classifier));
    if (!judged) {
        if (error)
            *error = message;
        return std::nullopt;
    }
    return opinion;
}

// False until a load has been tried; taking the message does not reset it.
bool OpinionService::LoadFailed()
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

// The flag is tested and set under one lock, so only one of several threads asking together gets
// the message.
std::string OpinionService::TakeLoadFailure()
{
    std::lock_guard lock(m_mutex);
    if (!m_failed || m_failureTaken)
        return {};
    m_failureTaken = true;
    return m_failure;
}

std::string DefaultModelPath()
{
    std::error_code ec;
    // On Linux this link names the running executable, whatever the current folder is. If it
    // cannot be read, the bare file name is returned, which is looked up in the current folder.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::string(ModelFileName);
    return (program.parent_path() / ModelFileName).string();
}

// Rounds rather than cuts, so 0.996 becomes "1.00".
std::string TwoDecimals(float value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

} // namespace second_opinion
