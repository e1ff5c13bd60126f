// The one file that talks to the GIF library.
#include "tools/gif/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "tools/common/errors.h"

namespace zefo::tool {

namespace {

int write_to_vector(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

struct Palette {
  std::vector<GifColorType> colours;
  std::vector<uint8_t> indices;  // one per pixel of all frames, frame after frame
};

uint32_t key(const host::Pixel& p) { return static_cast<uint32_t>(p.r) << 16 | p.g << 8 | p.b; }

Palette make_palette(const std::vector<GifFrame>& frames) {
  Palette palette;
  std::size_t total = 0;
  for (const auto& frame : frames) total += frame.image.pixels().size();
  palette.indices.reserve(total);
  std::map<uint32_t, uint8_t> exact;
  bool fits = true;
  for (const auto& frame : frames) {
    for (const host::Pixel& p : frame.image.pixels()) {
      auto [at, added] = exact.try_emplace(key(p), static_cast<uint8_t>(exact.size()));
      if (added && exact.size() > 256) {
        fits = false;
        break;
      }
      palette.indices.push_back(at->second);
    }
    if (!fits) break;
  }
  if (fits) {
    palette.colours.resize(exact.size());
    for (const auto& [colour, index] : exact)
      palette.colours[index] = GifColorType{static_cast<GifByteType>(colour >> 16),
                                            static_cast<GifByteType>(colour >> 8), static_cast<GifByteType>(colour)};
    return palette;
  }
  // Median cut over all frames at once, so every frame shares the palette.
  std::vector<GifByteType> r(total), g(total), b(total);
  std::size_t i = 0;
  for (const auto& frame : frames)
    for (const host::Pixel& p : frame.image.pixels()) {
      r[i] = p.r;
      g[i] = p.g;
      b[i] = p.b;
      ++i;
    }
  int size = 256;
  palette.colours.resize(256);
  palette.indices.assign(total, 0);
  if (GifQuantizeBuffer(static_cast<unsigned>(frames.front().image.width()),
                        static_cast<unsigned>(total / static_cast<std::size_t>(frames.front().image.width())),
                        &size, r.data(), g.data(), b.data(), palette.indices.data(),
                        palette.colours.data()) == GIF_ERROR)
    throw Failure("GIF: the colours could not be reduced to a palette");
  palette.colours.resize(static_cast<std::size_t>(size));
  return palette;
}

}  // namespace

std::vector<uint8_t> encode_gif(const std::vector<GifFrame>& frames, int scale,
                                const std::function<void(std::size_t)>& frame_done) {
  if (frames.empty()) throw Failure("GIF: no frames to write");
  if (scale < 1 || scale > 16) throw Failure("GIF: scale " + std::to_string(scale) + " is outside 1..16");
  const int width = frames.front().image.width();
  const int height = frames.front().image.height();
  for (const auto& frame : frames)
    if (frame.image.width() != width || frame.image.height() != height)
      throw Failure("GIF: frames differ in size");
  if (width == 0 || height == 0) throw Failure("GIF: empty picture");

  Palette palette = make_palette(frames);
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.colours.size())) ++bits;
  palette.colours.resize(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});

  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_vector, &error);
  if (gif == nullptr) throw Failure(std::string("GIF: ") + GifErrorString(error));
  auto fail = [&](const char* what) {
    const int code = gif->Error;
    EGifCloseFile(gif, &error);
    throw Failure(std::string("GIF: ") + what + ": " + GifErrorString(code));
  };
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(1 << bits, palette.colours.data());
  if (map == nullptr) fail("palette");
  const int status = EGifPutScreenDesc(gif, width * scale, height * scale, bits, 0, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) fail("screen");

  // Loop forever.
  const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof netscape, netscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
    fail("loop extension");

  std::vector<GifByteType> row(static_cast<std::size_t>(width * scale));
  const std::size_t frame_pixels = static_cast<std::size_t>(width) * height;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const int delay = std::clamp(frames[f].delay_cs, 2, 65535);
    const GifByteType control[] = {0, static_cast<GifByteType>(delay & 0xFF), static_cast<GifByteType>(delay >> 8), 0};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control) == GIF_ERROR) fail("frame delay");
    if (EGifPutImageDesc(gif, 0, 0, width * scale, height * scale, false, nullptr) == GIF_ERROR) fail("frame");
    const uint8_t* indices = palette.indices.data() + f * frame_pixels;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x)
        std::memset(row.data() + static_cast<std::size_t>(x * scale), indices[static_cast<std::size_t>(y) * width + x],
                    static_cast<std::size_t>(scale));
      for (int repeat = 0; repeat < scale; ++repeat)
        if (EGifPutLine(gif, row.data(), width * scale) == GIF_ERROR) fail("pixels");
    }
    if (frame_done) frame_done(f + 1);
  }
  if (EGifCloseFile(gif, &error) == GIF_ERROR) throw Failure(std::string("GIF: ") + GifErrorString(error));
  return out;
}

void write_gif(const std::vector<GifFrame>& frames, const std::filesystem::path& file, int scale) {
  const auto bytes = encode_gif(frames, scale);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Failure(file.string() + ": cannot be written");
}

}  // namespace zefo::tool
