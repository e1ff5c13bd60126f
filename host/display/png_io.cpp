// libpng's simplified interface: every PNG colour type and depth is read as
// 8-bit RGBA, pictures are written as 8-bit RGBA.
#include "host/display/png_io.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

namespace zefo::host {
namespace {

// Large enough for any wallpaper, small enough that a hostile header cannot
// make us allocate gigabytes.
constexpr uint32_t max_side = 16384;

// Holds one libpng simplified-API image and frees whatever the library allocated for it when the
// scope ends, including when fail() throws.
struct PngImage {
  png_image image{};
  // The simplified API requires the version field before any begin or write call.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  // The library's message text is appended so the caller sees its reason.
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + image.message);
  }
};

}  // namespace

Image scaled(const Image& image, int scale) {
  if (scale < 1 || scale > 16) throw std::invalid_argument("scale must be 1 to 16");
  // Scale 1 returns a plain copy.
  if (scale == 1) return image;
  Image out(image.width() * scale, image.height() * scale);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.at(x, y) = image.at(x / scale, y / scale);
  return out;
}

std::vector<uint8_t> encode_png(const Image& image, int scale) {
  const Image big = scaled(image, scale);
  if (big.width() == 0 || big.height() == 0)
    throw std::runtime_error("cannot write an empty picture");
  PngImage png;
  png.image.width = static_cast<png_uint_32>(big.width());
  png.image.height = static_cast<png_uint_32>(big.height());
  png.image.format = PNG_FORMAT_RGBA;
  const void* pixels = big.pixels().data();
  png_alloc_size_t size = 0;
  // The first call, with no buffer, only measures the encoded size into `size`.
  if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, pixels, 0, nullptr))
    png.fail("cannot encode PNG");
  std::vector<uint8_t> bytes(size);
  // The second call writes into a buffer of that size and stores the bytes actually used.
  if (!png_image_write_to_memory(&png.image, bytes.data(), &size, 0, pixels, 0, nullptr))
    png.fail("cannot encode PNG");
  bytes.resize(size);
  return bytes;
}

void write_png(const Image& image, const std::filesystem::path& file, int scale) {
  const std::vector<uint8_t> bytes = encode_png(image, scale);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Failures to open or to write leave the stream failed, so one flush check reports both.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

Image decode_png(std::span<const uint8_t> bytes) {
  PngImage png;
  if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
    png.fail("not a readable PNG");
  // The header is checked before allocating, so a huge or empty size never reaches the Image
  // constructor.
  if (png.image.width == 0 || png.image.height == 0 || png.image.width > max_side ||
      png.image.height > max_side)
    throw std::runtime_error("PNG of " + std::to_string(png.image.width) + " x " +
                             std::to_string(png.image.height) + " pixels is not supported");
  // Setting the format after the header is read makes the finish step convert any colour type and
  // depth to 8-bit RGBA.
  png.image.format = PNG_FORMAT_RGBA;
  Image out(static_cast<int>(png.image.width), static_cast<int>(png.image.height));
  // The picture's pixels are packed RGBA rows, just what the library writes.
  if (!png_image_finish_read(&png.image, nullptr, out.pixels().data(), 0, nullptr))
    png.fail("broken PNG");
  return out;
}

Image read_png(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + file.string());
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // Decoding errors are rethrown with the file name in front.
  try {
    return decode_png(bytes);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(file.string() + ": " + e.what());
  }
}

}  // namespace zefo::host
