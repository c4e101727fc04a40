/*
 * Decodes through libpng's simplified API in two steps, so the size from the header is checked
 * before pixel memory is allocated.
 */
#include "png_reader.h"

#include <png.h>

#include <cstring>

bool ImageBuild_DecodePng(const std::vector<uint8_t>& bytes, RgbaPicture* out, std::string* error) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        *error = std::string("not a PNG file: ") + image.message;
        return false;
    }
    // Set before PNG_IMAGE_SIZE and the finish call, which both depend on it: at 4 bytes a pixel,
    // 16384 x 16384 takes 1 GiB.
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        *error = "PNG size out of range";
        return false;
    }
    // If decoding fails after this, out keeps the new size.
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) == 0) {
        *error = std::string("bad PNG data: ") + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
