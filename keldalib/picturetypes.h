#pragma once

// The picture types the scanners know, one row each. The library takes from it which extensions
// stand for which decoder, and the scanners take their type filter, configuration keys, switches,
// settings check boxes and messages from it, so a further format is one more row here (and its
// decoder).

#include "keldalib/keldalib.h"
#include "keldalib/picturedecode.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace keldalib {

// The decoder a picture goes to, by its extension.
enum class PictureType { Unsupported, Bitmap, Jpeg, Gif, Metafile, Png, Webp, Heif, Tiff };

struct PictureTypeRow
{
    // The switch without its "/" and the name the scanners' messages use: "PNG".
    std::string_view name;
    // The configuration key in the section "Windows": "*.PNG".
    std::string_view iniKey;
    // The extensions the scanners judge for this type, lower case with their dot; empty ones
    // are unused. The library takes them in any letter case.
    std::array<std::string_view, 3> extensions;
    PictureType decoder;
    // The PICRECOGEX flag that enables the type in the library; 0 for the types PICRECOG judges.
    PictureFormats libraryFlag;
    // Text key and built-in text of the type's check box on the settings window.
    std::string_view captionKey;
    std::string_view caption;
    // Whether the type is judged when neither the configuration file nor a switch says.
    bool onByDefault;
};

// The picture_decode format that decodes a type into pixels (bitmaps are read by the library's
// own reader, and unsupported names by none: both give Jpeg, and callers deal with them first).
[[nodiscard]] constexpr picture_decode::PictureFormat DecodedFormat(PictureType type)
{
    switch (type) {
    case PictureType::Gif:
        return picture_decode::PictureFormat::Gif;
    case PictureType::Metafile:
        return picture_decode::PictureFormat::Metafile;
    case PictureType::Png:
        return picture_decode::PictureFormat::Png;
    case PictureType::Webp:
        return picture_decode::PictureFormat::Webp;
    case PictureType::Heif:
        return picture_decode::PictureFormat::Heif;
    case PictureType::Tiff:
        return picture_decode::PictureFormat::Tiff;
    case PictureType::Jpeg:
    case PictureType::Bitmap:
    case PictureType::Unsupported:
        break;
    }
    return picture_decode::PictureFormat::Jpeg;
}

// The first four are the types of old, in the order their keys and switches are read; the others
// are off until asked for.
inline constexpr PictureTypeRow PictureTypeTable[] = {
    { "BMP", "*.BMP", { ".bmp" }, PictureType::Bitmap, 0, "DlgBmpFiles", "*.bmp", true },
    { "GIF", "*.GIF", { ".gif" }, PictureType::Gif, 0, "DlgGifFiles", "*.gif", true },
    { "JPG", "*.JPG", { ".jpg" }, PictureType::Jpeg, 0, "DlgJpgFiles", "*.jpg", true },
    { "WMF", "*.WMF", { ".wmf" }, PictureType::Metafile, 0, "DlgWmfFiles", "*.wmf", true },
    { "PNG", "*.PNG", { ".png" }, PictureType::Png, KeldaFormatPng, "DlgPngFiles", "*.png", false },
    { "WEBP", "*.WEBP", { ".webp" }, PictureType::Webp, KeldaFormatWebp, "DlgWebpFiles", "*.webp", false },
    { "HEIC", "*.HEIC", { ".heic", ".heif" }, PictureType::Heif, KeldaFormatHeic, "DlgHeicFiles", "*.heic, *.heif",
        false },
    { "AVIF", "*.AVIF", { ".avif" }, PictureType::Heif, KeldaFormatAvif, "DlgAvifFiles", "*.avif", false },
    { "TIF", "*.TIF", { ".tif", ".tiff" }, PictureType::Tiff, KeldaFormatTiff, "DlgTifFiles", "*.tif, *.tiff", false },
    { "JPEG", "*.JPEG", { ".jpeg", ".jpe", ".jfif" }, PictureType::Jpeg, KeldaFormatJpegNames, "DlgJpegFiles",
        "*.jpeg, *.jpe, *.jfif", false },
};
inline constexpr std::size_t PictureTypeCount = std::size(PictureTypeTable);
// How many rows the types of old take, at the top of the table.
inline constexpr std::size_t ClassicPictureTypes = 4;
// Rows of the types of old, for the code that names them.
inline constexpr std::size_t PictureBmp = 0;
inline constexpr std::size_t PictureGif = 1;
inline constexpr std::size_t PictureJpg = 2;
inline constexpr std::size_t PictureWmf = 3;
static_assert(PictureTypeTable[PictureBmp].name == "BMP" && PictureTypeTable[PictureGif].name == "GIF"
    && PictureTypeTable[PictureJpg].name == "JPG" && PictureTypeTable[PictureWmf].name == "WMF");

// PICRECOG has always judged JPEG pictures named .jpeg; the scanners judge them only under the
// JPEG type.
inline constexpr std::string_view AlwaysJudgedJpegExtension = ".jpeg";

// The part of a name from its last "." on, unless a "/" or ":" follows that dot; empty then.
[[nodiscard]] constexpr std::string_view PictureExtension(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || fileName.find_first_of("/:", dot) != std::string_view::npos)
        return {};
    return fileName.substr(dot);
}

// Whether two extensions are the same without regard to ASCII letter case; `lower` is in small letters.
[[nodiscard]] constexpr bool SameExtension(std::string_view extension, std::string_view lower)
{
    if (extension.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// The table row whose extensions hold the extension of `fileName`, compared without regard to
// ASCII letter case; PictureTypeCount when none does.
[[nodiscard]] constexpr std::size_t PictureTypeRowOf(std::string_view fileName)
{
    const std::string_view extension = PictureExtension(fileName);
    if (extension.empty())
        return PictureTypeCount;
    for (std::size_t row = 0; row < PictureTypeCount; ++row) {
        for (std::string_view known : PictureTypeTable[row].extensions) {
            if (!known.empty() && SameExtension(extension, known))
                return row;
        }
    }
    return PictureTypeCount;
}

} // namespace keldalib
