#pragma once

// The second opinion: a published image classifier (the default MobileNetV2 model of the npm
// package nsfwjs 4.4.0, converted to ONNX) that sorts a picture into Drawing, Hentai, Neutral,
// Porn and Sexy. It is a statistical judgement beside the skin-tone count, never a replacement:
// the scanners ask it only when asked to, and only about pictures the count calls suspicious.

#include "keldalib/picturedecode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace second_opinion {

inline constexpr std::size_t ClassCount = 5;
// The classes in the order the model gives their probabilities.
inline constexpr std::array<std::string_view, ClassCount> ClassNames
    = { "Drawing", "Hentai", "Neutral", "Porn", "Sexy" };
inline constexpr std::size_t ClassDrawing = 0;
inline constexpr std::size_t ClassHentai = 1;
inline constexpr std::size_t ClassNeutral = 2;
inline constexpr std::size_t ClassPorn = 3;
inline constexpr std::size_t ClassSexy = 4;

// Side of the square picture the model looks at.
inline constexpr std::size_t InputSide = 224;
// Floats of the model's input: red, green and blue planes of InputSide x InputSide values.
inline constexpr std::size_t InputValues = 3 * InputSide * InputSide;

// File name of the converted model, beside the programs.
inline constexpr std::string_view ModelFileName = "secondopinion.onnx";

struct Opinion
{
    std::array<float, ClassCount> probabilities {};

    // The most probable class; the first of equal ones.
    [[nodiscard]] std::size_t TopClass() const;
    // Porn + Hentai + Sexy: what the windowed scanner sorts by.
    [[nodiscard]] float ExplicitShare() const;
    // Whether the top class is Neutral or Drawing with at least `threshold`.
    [[nodiscard]] bool HarmlessAtLeast(float threshold) const;
};

// Turns a picture (rows top first, blue, green, red bytes, no padding) into the model's input as
// the JavaScript classifier does: every value divided by 255 as a float, then resized to
// InputSide x InputSide by bilinear interpolation with the corners aligned (TensorFlow.js's
// resizeBilinear with alignCorners true, in its arithmetic); a picture of that size already is
// taken as it is. `input` gets InputValues floats, channels first, red, green, blue.
void PrepareInput(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, float* input);

// Reads any picture type the library knows (all types on; the type by the file name's
// extension) into pixels as the file stores them: no rotation, transparency dropped (HEIF and
// AVIF excepted: drawn over white), a GIF's first frame.
// false with a message in `error` when it cannot be read.
[[nodiscard]] bool ReadPicturePixels(const char* fileName, picture_decode::DecodedPicture& picture, std::string& error);

// One loaded copy of the model. A copy serves one call at a time; threads keep one each.
class Classifier
{
public:
    ~Classifier();
    Classifier(const Classifier&) = delete;
    Classifier& operator=(const Classifier&) = delete;

    // Loads and checks the model (it must take 1 x 3 x 224 x 224 and give five probabilities);
    // nullptr with a message in `error` when the file is missing, damaged or of another shape.
    [[nodiscard]] static std::unique_ptr<Classifier> Load(const std::string& modelPath, std::string& error);

    // Runs the model on an input made by PrepareInput.
    [[nodiscard]] bool Run(const float* input, Opinion& opinion, std::string& error);
    // Reads the picture's pixels (as given) and runs the model on them.
    [[nodiscard]] bool Classify(const picture_decode::DecodedPicture& picture, Opinion& opinion, std::string& error);
    [[nodiscard]] bool ClassifyFile(const char* fileName, Opinion& opinion, std::string& error);

private:
    struct Impl;
    explicit Classifier(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// How many times a model file has been loaded in this process (for the checks that a scan
// without the second opinion never loads it).
[[nodiscard]] int ModelLoads();

// The second opinion as the scanners and kelda-opinion use it: the model is loaded when the first
// picture is judged, never before, and each thread that judges at the same time gets a copy of
// its own. When the model cannot be loaded, that is said once (LoadFailure) and every later
// picture goes without an opinion; nothing is retried.
class OpinionService
{
public:
    explicit OpinionService(std::string modelPath);
    ~OpinionService();
    OpinionService(const OpinionService&) = delete;
    OpinionService& operator=(const OpinionService&) = delete;

    // The opinion on one picture file; safe from several threads at once. Nothing when the model
    // cannot be loaded or the picture cannot be read (with the reason in `error`, if given).
    [[nodiscard]] std::optional<Opinion> Judge(const char* fileName, std::string* error = nullptr);

    // Whether the model was tried and could not be loaded.
    [[nodiscard]] bool LoadFailed();
    // The message of a failed load, once: later calls give an empty text.
    [[nodiscard]] std::string TakeLoadFailure();

private:
    [[nodiscard]] std::unique_ptr<Classifier> Borrow(std::string& error);
    void Return(std::unique_ptr<Classifier> classifier);

    const std::string m_modelPath;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Classifier>> m_idle;
    bool m_failed = false;
    bool m_failureTaken = false;
    std::string m_failure;
};

// The model beside the running program: its folder plus ModelFileName. Only the installation
// decides which model judges: nothing from the environment is asked.
[[nodiscard]] std::string DefaultModelPath();

// Probabilities with two decimals for the scanners' lines: "0.93".
[[nodiscard]] std::string TwoDecimals(float value);

} // namespace second_opinion
