// The one file that talks to the GIF library.
#include "tools/gif/gif_writer.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/common/errors.h"

namespace zefo::tool {

// The writer's shared state: the name used in messages, the scale, the library handle (null once
// finished or failed), and the last frame written, against which the next frame's changed area is
// found.
struct GifWriter::State {
  std::filesystem::path file;
  int scale = 1;
  GifFileType* gif = nullptr;
  std::optional<host::Image> previous;  // the last frame written
  std::size_t frames = 0;

  [[noreturn]] void fail(const char* what) {
    // The error code is read before close, because close nulls the handle; after fail, add refuses
    // further frames.
    const int code = gif != nullptr ? gif->Error : 0;
    close();
    throw Failure(file.string() + ": GIF " + what + ": " + GifErrorString(code));
  }
  void close() {
    // Does nothing once the handle is null, so fail, finish and the destructor can all reach it;
    // the close's own error is ignored.
    if (gif == nullptr) return;
    int error = 0;
    EGifCloseFile(gif, &error);
    gif = nullptr;
  }
};

namespace {

uint32_t key(const host::Pixel& p) {
  // Red, green and blue are packed in 24 bits with alpha left out, so two pixels that differ only
  // in alpha compare equal; r=1, g=2, b=3 gives 0x010203.
  return static_cast<uint32_t>(p.r) << 16 | p.g << 8 | p.b;
}

// The rectangle in which the pictures differ (all of `now` when there is no
// previous picture); a single pixel when they are equal.
host::Rect changed_area(const std::optional<host::Image>& before, const host::Image& now) {
  if (!before) return now.bounds();
  // The bounds start inverted (x1 at the width, x2 at 0) and grow to the half-open box that holds
  // every differing pixel.
  int x1 = now.width(), y1 = now.height(), x2 = 0, y2 = 0;
  for (int y = 0; y < now.height(); ++y)
    for (int x = 0; x < now.width(); ++x)
      if (key(before->at(x, y)) != key(now.at(x, y))) {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x + 1);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y + 1);
      }
  // When nothing changed, a 1x1 area at the origin is returned so that a frame, and with it its
  // delay, is still written.
  return x1 < x2 ? host::Rect{x1, y1, x2, y2} : host::Rect{0, 0, 1, 1};
}

struct Palette {
  std::vector<GifColorType> colours;  // a power of two long
  std::vector<GifByteType> indices;   // one per pixel of the area, row after row
  int bits = 1;
};

// The exact colours of the area when there are at most 256, else a median cut.
Palette make_palette(const host::Image& image, const host::Rect& area) {
  Palette palette;
  const auto w = static_cast<std::size_t>(area.width()),
             h = static_cast<std::size_t>(area.height());
  palette.indices.reserve(w * h);
  std::unordered_map<uint32_t, GifByteType> exact;
  bool fits = true;
  for (int y = area.y1; y < area.y2 && fits; ++y)
    for (int x = area.x1; x < area.x2; ++x) {
      const auto [at, added] =
          exact.try_emplace(key(image.at(x, y)), static_cast<GifByteType>(exact.size()));
      // The 257th distinct colour stops the exact pass; the partial indices are then overwritten
      // by the quantizer's.
      if (added && exact.size() > 256) {
        fits = false;
        break;
      }
      palette.indices.push_back(at->second);
    }
  if (fits) {
    palette.colours.resize(exact.size());
    for (const auto& [colour, index] : exact)
      palette.colours[index] =
          GifColorType{static_cast<GifByteType>(colour >> 16),
                       static_cast<GifByteType>(colour >> 8), static_cast<GifByteType>(colour)};
  } else {
    std::vector<GifByteType> r, g, b;
    r.reserve(w * h);
    g.reserve(w * h);
    b.reserve(w * h);
    for (int y = area.y1; y < area.y2; ++y)
      for (int x = area.x1; x < area.x2; ++x) {
        const host::Pixel& p = image.at(x, y);
        r.push_back(p.r);
        g.push_back(p.g);
        b.push_back(p.b);
      }
    int size = 256;
    palette.colours.resize(256);
    palette.indices.assign(w * h, 0);
    // The area's channels go in as three separate buffers, and `size` comes back as the number of
    // palette entries produced.
    if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &size, r.data(),
                          g.data(), b.data(), palette.indices.data(),
                          palette.colours.data()) == GIF_ERROR)
      throw Failure("GIF: the colours could not be reduced to a palette");
    palette.colours.resize(static_cast<std::size_t>(size));
  }
  while ((1u << palette.bits) < palette.colours.size()) ++palette.bits;
  palette.colours.resize(std::size_t{1} << palette.bits, GifColorType{0, 0, 0});
  return palette;
}

}  // namespace

// Passes -1 so that the other constructor opens the file itself.
GifWriter::GifWriter(const std::filesystem::path& file, int scale)
    : GifWriter(-1, file, scale) {}

GifWriter::GifWriter(int fd, const std::filesystem::path& shown, int scale)
    : state_(std::make_unique<State>()) {
  if (scale < 1 || scale > 16) {
    // A descriptor that was passed in is closed before throwing, because the writer owns it from
    // the call on.
    if (fd >= 0) ::close(fd);
    throw Failure("GIF: scale " + std::to_string(scale) + " is outside 1..16");
  }
  state_->file = shown;
  state_->scale = scale;
  // Opened here rather than by the library, which would make the file
  // readable by its owner only.
  if (fd < 0) fd = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    throw Failure(shown.string() + ": cannot be opened for writing (" + std::strerror(errno) + ")");
  int error = 0;
  state_->gif = EGifOpenFileHandle(fd, &error);
  if (state_->gif == nullptr) {
    ::close(fd);
    throw Failure(shown.string() + ": cannot be written: " + GifErrorString(error));
  }
  // Selects GIF89, which the loop and graphics-control extensions written in add need.
  EGifSetGifVersion(state_->gif, true);
}

GifWriter::~GifWriter() {
  state_->close();
}

std::size_t GifWriter::frames() const {
  return state_->frames;
}

void GifWriter::add(const host::Image& picture, int delay_cs) {
  State& s = *state_;
  if (s.gif == nullptr) throw Failure(s.file.string() + ": GIF already finished");
  if (picture.width() == 0 || picture.height() == 0) throw Failure("GIF: empty picture");
  const int scale = s.scale;
  if (!s.previous) {
    // The first frame sets the logical screen to the picture size times the scale, with no global
    // colour table, since every frame carries its own palette.
    if (EGifPutScreenDesc(s.gif, picture.width() * scale, picture.height() * scale, 8, 0,
                          nullptr) == GIF_ERROR)
      s.fail("screen");
    // Loop forever.
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(s.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(s.gif, sizeof netscape, netscape) == GIF_ERROR ||
        EGifPutExtensionBlock(s.gif, sizeof loop, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(s.gif) == GIF_ERROR)
      s.fail("loop extension");
  } else if (picture.width() != s.previous->width() || picture.height() != s.previous->height()) {
    throw Failure("GIF: frames differ in size");
  }

  const host::Rect area = changed_area(s.previous, picture);
  const Palette palette = make_palette(picture, area);
  // The delay is in hundredths of a second, clamped to 2..65535 so that it fits the two bytes
  // below, low byte first: 150 is written as 0x96, 0x00.
  const int delay = std::clamp(delay_cs, 2, 65535);
  // Disposal 1: the frame stays, and the next one is drawn over it.
  const GifByteType control[] = {1 << 2, static_cast<GifByteType>(delay & 0xFF),
                                 static_cast<GifByteType>(delay >> 8), 0};
  if (EGifPutExtension(s.gif, GRAPHICS_EXT_FUNC_CODE, sizeof control, control) == GIF_ERROR)
    s.fail("frame delay");
  // The map is freed right after the image descriptor is written, whether or not that succeeded,
  // before any failure throws.
  ColorMapObject* map = GifMakeMapObject(1 << palette.bits, palette.colours.data());
  if (map == nullptr) s.fail("palette");
  // The frame's position and size are the changed area times the scale, so only that part of the
  // screen is drawn over.
  const int status = EGifPutImageDesc(s.gif, area.x1 * scale, area.y1 * scale, area.width() * scale,
                                      area.height() * scale, false, map);
  GifFreeMapObject(map);
  if (status == GIF_ERROR) s.fail("frame");
  const int width = area.width();
  // Each source pixel becomes `scale` equal bytes in the row, and each row is written `scale`
  // times: with scale 3, an area 2 wide gives 6-byte rows, each sent three times.
  std::vector<GifByteType> row(static_cast<std::size_t>(width * scale));
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < width; ++x)
      std::memset(row.data() + static_cast<std::size_t>(x * scale),
                  palette.indices[static_cast<std::size_t>(y) * width + x],
                  static_cast<std::size_t>(scale));
    for (int repeat = 0; repeat < scale; ++repeat)
      if (EGifPutLine(s.gif, row.data(), width * scale) == GIF_ERROR) s.fail("pixels");
  }
  // The picture is kept as the reference for the next frame's changed area; the count rises only
  // once the frame is fully written.
  if (s.previous)
    *s.previous = picture;
  else
    s.previous = picture;
  ++s.frames;
}

void GifWriter::finish() {
  State& s = *state_;
  // Does nothing when the writer has already finished or failed.
  if (s.gif == nullptr) return;
  if (s.frames == 0) {
    state_->close();
    throw Failure(s.file.string() + ": GIF has no frames");
  }
  int error = 0;
  GifFileType* gif = s.gif;
  // The handle is cleared before closing, so a failing close is not followed by a second one from
  // the destructor.
  s.gif = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR)
    throw Failure(s.file.string() + ": cannot be written: " + GifErrorString(error));
}

// Reads the whole file at once and rebuilds each frame as it would appear: frames are painted in
// turn over a screen that starts opaque black. A copy of the screen is kept after each frame,
// together with that frame's delay and area.
std::vector<PlayedFrame> play_gif(const std::filesystem::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr)
    throw Failure(file.string() + ": cannot be read as GIF: " + GifErrorString(error));
  const auto close = [&] { DGifCloseFile(gif, &error); };
  if (DGifSlurp(gif) == GIF_ERROR) {
    const std::string why = GifErrorString(gif->Error);
    close();
    throw Failure(file.string() + ": cannot be read as GIF: " + why);
  }
  std::vector<PlayedFrame> played;
  host::Image screen(gif->SWidth, gif->SHeight, host::Pixel{0, 0, 0, 255});
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& frame = gif->SavedImages[i];
    const GifImageDesc& d = frame.ImageDesc;
    // The frame's own colour map is used, else the global one; with neither, the frame's pixels
    // are not drawn.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    // Zero-initialised, so a frame without a graphics-control extension gets a delay of 0.
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
        // Indices beyond the colour map and pixels outside the screen are skipped, not drawn.
        if (map == nullptr || index >= map->ColorCount || d.Left + x >= screen.width() ||
            d.Top + y >= screen.height())
          continue;
        const GifColorType c = map->Colors[index];
        screen.at(d.Left + x, d.Top + y) = host::Pixel{c.Red, c.Green, c.Blue, 255};
      }
    played.push_back(PlayedFrame{screen, control.DelayTime,
                                 host::Rect{d.Left, d.Top, d.Left + d.Width, d.Top + d.Height}});
  }
  close();
  return played;
}

}  // namespace zefo::tool
