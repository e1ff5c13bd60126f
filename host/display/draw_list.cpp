/*
 * Records drawing calls as fixed-size Op entries, keeping every text's characters in one shared
 * buffer that each op refers to by offset and length. replay walks the ops in order and hands them
 * to paint_text, draw_line or Image::copy_from. clear empties both the ops and the buffer
 * together, so text offsets start again from zero.
 */
#include "host/display/draw_list.h"

#include "host/display/line.h"
#include "host/display/text_painter.h"

namespace zefo::host {

void DrawList::add_text(std::u16string_view text, Rect box, int shift, int32_t font,
                        int32_t attributes, const Colour& colour, const Colour& background) {
  Op op;
  op.kind = Kind::text;
  op.box = box;
  op.shift = shift;
  op.font = font;
  op.flags = attributes;
  op.colour = colour;
  op.colour2 = background;
  // The offset is taken before appending: with 5 characters stored, adding "Hi" gives begin 5 and
  // size 2.
  op.text_begin = static_cast<uint32_t>(texts_.size());
  op.text_size = static_cast<uint32_t>(text.size());
  texts_.append(text);
  ops_.push_back(op);
}

void DrawList::add_line(int x1, int y1, int x2, int y2, int32_t flags, const Colour& colour,
                        const Colour& colour2) {
  Op op;
  op.kind = Kind::line;
  // A line's two ends are kept in the box fields: x1, y1 to x2, y2.
  op.box = Rect{x1, y1, x2, y2};
  op.flags = flags;
  op.colour = colour;
  op.colour2 = colour2;
  ops_.push_back(op);
}

void DrawList::add_restore(Rect area) {
  Op op;
  op.kind = Kind::restore;
  op.box = area;
  ops_.push_back(op);
}

void DrawList::clear() {
  ops_.clear();
  texts_.clear();
}

void DrawList::replay(Image& image, FontBook& fonts,
                      const std::function<const Image&()>& canvas) const {
  const std::u16string_view texts = texts_;
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Kind::text:
        paint_text(image, fonts.font(op.font),
                   TextRun{texts.substr(op.text_begin, op.text_size), op.box, op.shift, op.flags,
                           op.colour, op.colour2});
        break;
      case Kind::line:
        draw_line(image, op.box.x1, op.box.y1, op.box.x2, op.box.y2, op.flags, op.colour,
                  op.colour2);
        break;
      case Kind::restore:
        // canvas() is called again for each restore, so it must return the current top picture.
        image.copy_from(canvas(), op.box);
        break;
    }
  }
}

}  // namespace zefo::host
