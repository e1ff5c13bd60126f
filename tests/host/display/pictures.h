// Helpers for display tests: uniform backgrounds, where two pictures differ,
// and wide strings built on the stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/records.h"
#include "host/display/image.h"

namespace zefo::test {

inline constexpr host::Pixel backdrop{40, 44, 60, 255};

// The smallest rectangle holding every pixel where the pictures differ, or
// nothing when they are equal.
inline std::optional<host::Rect> difference(const host::Image& a, const host::Image& b) {
  EXPECT_EQ(a.width(), b.width());
  EXPECT_EQ(a.height(), b.height());
  std::optional<host::Rect> box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      if (!box) box = host::Rect{x, y, x + 1, y + 1};
      box = host::Rect{std::min(box->x1, x), std::min(box->y1, y), std::max(box->x2, x + 1),
                       std::max(box->y2, y + 1)};
    }
  return box;
}

inline bool inside(const host::Rect& inner, const host::Rect& outer) {
  return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 &&
         inner.y2 <= outer.y2;
}

// A firmware wide string over a buffer of its own.
class TestText {
 public:
  explicit TestText(std::u16string_view text) : body_(text.size() + 1) {
    body_[0] = static_cast<uint16_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) body_[i + 1] = text[i];
    header_ = WString{body_.data(), WSTRING_MARKER1, WSTRING_MARKER2, 0,
                      static_cast<uint32_t>(text.size())};
  }
  TestText(const TestText&) = delete;
  TestText& operator=(const TestText&) = delete;
  const WString* get() const { return &header_; }

 private:
  std::vector<uint16_t> body_;
  WString header_{};
};

}  // namespace zefo::test
