#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// libpng reports errors through a long jump; the message is kept for the caller.
struct PngFailure {
    char text[200];
};

void on_png_error(png_structp png, png_const_charp message) {
    PngFailure* f = (PngFailure*)png_get_error_ptr(png);
    std::snprintf(f->text, sizeof f->text, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_png(const char* path, const unsigned char* rgba, int width, int height, bool force, bool* exists, char* why,
               int why_size) {
    *exists = false;
    // O_EXCL makes the refusal exact: no file that appeared meanwhile is lost.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL), 0666);
    if (fd < 0) {
        *exists = errno == EEXIST;
        if (*exists)
            std::snprintf(why, why_size, "%s exists (--force overwrites it)", path);
        else
            std::snprintf(why, why_size, "cannot write %s: %s", path, std::strerror(errno));
        return false;
    }
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        std::snprintf(why, why_size, "cannot write %s: %s", path, std::strerror(errno));
        close(fd);
        return false;
    }
    PngFailure failure = {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        // Frames are mostly black background: the fastest level and no
        // filtering lose little room and save most of the time.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The alpha byte of each pixel is left out as the rows are written.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        for (int y = 0; y < height; y++)
            png_write_row(png, (png_const_bytep)(rgba + (size_t)y * width * 4));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    bool flushed = std::fclose(out) == 0;
    if (ok && !flushed) {
        std::snprintf(failure.text, sizeof failure.text, "%s", std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        std::snprintf(why, why_size, "cannot write %s: %s", path, failure.text[0] ? failure.text : "libpng failed");
        unlink(path);
    }
    return ok;
}
