// The renderer's PNG encoder, its bytes read back by libpng: every pixel as
// given, for images that compress in every way the encoder has, and the
// same image always the same bytes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frames.h"
#include "render/png_encode.h"

namespace {

// An RGBA image and how it was made.
struct Picture {
    std::string name;
    int width, height;
    std::vector<unsigned char> rgba;
};

// Each pixel's four bytes from `pixel(x, y, bytes)`.
Picture make_picture(const std::string& name, int width, int height,
                     const std::function<void(int, int, unsigned char*)>& pixel) {
    Picture p{name, width, height, std::vector<unsigned char>((size_t)width * height * 4)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixel(x, y, &p.rgba[((size_t)y * width + x) * 4]);
    return p;
}

// Pictures that take the encoder's every path: no repeats at all; long
// runs of one colour within rows and down columns, past the longest match;
// runs of every length from 1 to 300 pixels; byte values so unevenly
// common that their codes must be shortened; rows of several bands; and
// the smallest sizes.
std::vector<Picture> pictures() {
    std::vector<Picture> all;
    Random noise(7);
    all.push_back(make_picture("noise", 211, 67, [&](int, int, unsigned char* b) {
        for (int c = 0; c < 4; c++)
            b[c] = (unsigned char)noise.below(256);
    }));
    all.push_back(make_picture("black", 640, 480, [](int, int, unsigned char* b) { std::memset(b, 0, 4); }));
    all.push_back(make_picture("one colour", 333, 20, [](int, int, unsigned char* b) {
        b[0] = 200, b[1] = 17, b[2] = 90, b[3] = 255;
    }));
    Random runs(11);
    int left = 0, colour = 0;
    all.push_back(make_picture("runs of every length", 1201, 9, [&](int x, int, unsigned char* b) {
        if (x == 0 || left == 0) {
            colour = (int)runs.below(1 << 24);
            left = 1 + (int)runs.below(300);
        }
        left--;
        b[0] = (unsigned char)colour, b[1] = (unsigned char)(colour >> 8), b[2] = (unsigned char)(colour >> 16);
        b[3] = (unsigned char)runs.below(256);
    }));
    all.push_back(make_picture("stripes down", 97, 41, [](int x, int, unsigned char* b) {
        b[0] = (unsigned char)(x * 37), b[1] = (unsigned char)(x * 11), b[2] = (unsigned char)(x / 3), b[3] = 255;
    }));
    // Byte values 0, 1, 2, ... each half as common as the one before.
    Random coins(5);
    all.push_back(make_picture("uneven values", 300, 300, [&](int, int, unsigned char* b) {
        for (int c = 0; c < 4; c++) {
            int v = 0;
            while (v < 255 && coins.below(2))
                v++;
            b[c] = (unsigned char)v;
        }
    }));
    all.push_back(make_picture("spheres on black, many bands", 2000, 150, [](int x, int y, unsigned char* b) {
        int dx = x % 100 - 50, dy = y % 100 - 50, d2 = dx * dx + dy * dy;
        bool on = d2 < 1600;
        b[0] = on ? (unsigned char)(255 - d2 / 8) : 0, b[1] = on ? (unsigned char)(d2 / 7) : 0;
        b[2] = on ? (unsigned char)(x / 9) : 0, b[3] = 255;
    }));
    for (int side : {1, 2, 3}) {
        all.push_back(make_picture("small " + std::to_string(side), side, 4 - side, [&](int x, int y, unsigned char* b) {
            b[0] = (unsigned char)(60 * x + 1), b[1] = (unsigned char)(90 * y + 2), b[2] = 3, b[3] = (unsigned char)(x + y);
        }));
    }
    return all;
}

// The file's pixels as libpng reads them, `channels` a pixel; empty when it refuses them.
std::vector<unsigned char> read_back(const PngBytes& bytes, int channels, int* width, int* height) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data, bytes.size))
        return {};
    *width = (int)png.width, *height = (int)png.height;
    bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (alpha != (channels == 4)) {
        png_image_free(&png);
        return {};
    }
    png.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

TEST(PngEncode, EveryPixelReadBackAsGiven) {
    for (const Picture& p : pictures())
        for (int channels : {3, 4}) {
            SCOPED_TRACE(p.name + ", " + std::to_string(channels) + " channels");
            PngBytes bytes = {};
            ASSERT_TRUE(encode_png(p.rgba.data(), p.width, p.height, channels, &bytes));
            int width = 0, height = 0;
            std::vector<unsigned char> back = read_back(bytes, channels, &width, &height);
            std::free(bytes.data);
            EXPECT_EQ(width, p.width);
            EXPECT_EQ(height, p.height);
            ASSERT_EQ(back.size(), (size_t)p.width * p.height * channels);
            size_t wrong = 0;
            for (size_t i = 0; i < (size_t)p.width * p.height; i++)
                for (int c = 0; c < channels; c++)
                    wrong += back[i * channels + c] != p.rgba[i * 4 + c];
            EXPECT_EQ(wrong, 0u);
        }
}

TEST(PngEncode, TheSamePixelsGiveTheSameBytes) {
    std::vector<Picture> all = pictures();
    for (const Picture& p : all) {
        SCOPED_TRACE(p.name);
        // A copy elsewhere in memory, encoded after other pictures.
        std::vector<unsigned char> copy = p.rgba;
        PngBytes first = {}, second = {};
        ASSERT_TRUE(encode_png(p.rgba.data(), p.width, p.height, 3, &first));
        for (const Picture& other : all) {
            PngBytes between = {};
            ASSERT_TRUE(encode_png(other.rgba.data(), other.width, other.height, 4, &between));
            std::free(between.data);
        }
        ASSERT_TRUE(encode_png(copy.data(), p.width, p.height, 3, &second));
        EXPECT_EQ(first.size, second.size);
        EXPECT_TRUE(first.size == second.size && std::memcmp(first.data, second.data, first.size) == 0);
        std::free(first.data);
        std::free(second.data);
    }
}

TEST(PngEncode, BackgroundCompressesToAFewBytesAPixelRow) {
    // 640x480 of black: one literal and a run of matches a row.
    Picture black = pictures()[1];
    PngBytes bytes = {};
    ASSERT_TRUE(encode_png(black.rgba.data(), black.width, black.height, 3, &bytes));
    EXPECT_LT(bytes.size, (size_t)black.height * 16);
    std::free(bytes.data);
}

}  // namespace
