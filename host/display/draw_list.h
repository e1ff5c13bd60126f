// What was drawn on the screen since its picture was last brought up to date:
// the drawing services' calls in order, kept until someone asks for pixels.
// The texts lie back to back in one buffer, so that once the list has grown
// to its usual size, recording a call allocates nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/display/colour.h"
#include "host/display/fonts.h"
#include "host/display/image.h"

namespace zefo::host {

class DrawList {
 public:
  // `shift` moves the text left by that many pixels (scrolling).
  void add_text(std::u16string_view text, Rect box, int shift, int32_t font, int32_t attributes,
                const Colour& colour, const Colour& background);
  void add_line(int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
                const Colour& colour2);
  // Puts back the picture on screen's own canvas inside the rectangle.
  void add_restore(Rect area);

  std::size_t size() const { return ops_.size(); }
  bool empty() const { return ops_.empty(); }
  void clear();

  // Draws every operation in order onto `image`. `canvas` gives the picture a
  // restore copies from; it is asked for only when there is a restore.
  void replay(Image& image, FontBook& fonts, const std::function<const Image&()>& canvas) const;

 private:
  enum class Kind : uint8_t { text, line, restore };
  struct Op {
    Kind kind = Kind::text;
    Rect box;           // the text's box, the line's ends, the restored area
    int shift = 0;      // text
    int32_t font = 0;   // text
    int32_t flags = 0;  // text attributes or line flags
    Colour colour;
    Colour colour2;  // text background or the line's second colour
    uint32_t text_begin = 0;
    uint32_t text_size = 0;
  };
  std::vector<Op> ops_;
  std::u16string texts_;
};

}  // namespace zefo::host
