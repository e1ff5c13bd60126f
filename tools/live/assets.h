// The page's files, built into the binary (tools/live/page/, embedded by
// embed_assets.cmake). The server answers only with these: no URL reaches a
// file on disk.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace zefo::tool::live {

struct Asset {
  std::string_view name;  // "index.html", "live.js"
  std::string_view type;  // the Content-Type
  std::span<const unsigned char> bytes;
};

std::span<const Asset> assets();
// The asset of exactly this name, or nullptr.
const Asset* find_asset(std::string_view name);

}  // namespace zefo::tool::live
