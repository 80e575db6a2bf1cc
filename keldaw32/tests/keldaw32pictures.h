#pragma once

// Small pictures the scan and picture view tests write into their temporary folders.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>

/// A pixel the recognition library counts as skin, and one it does not (blue, green, red).
inline constexpr uint8_t kSkinBgr[3] = { 100, 150, 200 };
inline constexpr uint8_t kSkyBgr[3] = { 200, 150, 100 };

/**
 * Writes an uncompressed 24-bit bitmap of @p width x @p height whose first
 * @p skinPixels pixels (in file order) are skin-coloured. With 100 x 100 pixels
 * the recognition result is skinPixels / 100.
 */
inline bool WriteSkinBitmap(const QString& path, int skinPixels, int width = 100, int height = 100)
{
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowBytes * height);
    QByteArray data;
    auto put16 = [&data](uint16_t value) {
        data.append(static_cast<char>(value & 0xFF));
        data.append(static_cast<char>(value >> 8));
    };
    auto put32 = [&data](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            data.append(static_cast<char>((value >> shift) & 0xFF));
    };
    data.append("BM");
    put32(54 + pixelBytes);
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(24);
    put32(0);
    put32(pixelBytes);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    int painted = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* colour = painted++ < skinPixels ? kSkinBgr : kSkyBgr;
            data.append(reinterpret_cast<const char*>(colour), 3);
        }
        data.append(QByteArray(rowBytes - width * 3, '\0'));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

/// Writes a file with @p content, creating its folder.
inline bool WriteTextFile(const QString& path, const QByteArray& content = QByteArrayLiteral("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
