/*
 * Looks an asset up by a linear scan of the embedded list.
 */
#include "tools/live/assets.h"

namespace zefo::tool::live {

const Asset* find_asset(std::string_view name) {
  for (const Asset& asset : assets())
    if (asset.name == name) return &asset;
  return nullptr;
}

}  // namespace zefo::tool::live
