#include "tools/common/gif_output.h"

#include <fstream>
#include <iostream>
#include <string>

#include "tools/common/errors.h"
#include "tools/common/progress.h"

namespace zefo::tool {

namespace {
std::string megabytes(std::uintmax_t bytes) {
  return std::to_string(bytes / (1024 * 1024)) + "." +
         std::to_string(bytes % (1024 * 1024) * 10 / (1024 * 1024)) + " MB";
}
}  // namespace

void write_gif_file(const std::vector<GifFrame>& frames, const std::filesystem::path& file,
                    int scale, std::uintmax_t warn_above, std::ostream& note) {
  Progress progress("zefo: encoding " + file.string());
  const auto bytes = encode_gif(frames, scale, [&](std::size_t done) {
    progress.update(done, frames.size(),
                    std::to_string(done) + " of " + std::to_string(frames.size()) + " frames");
  });
  progress.finish();
  if (bytes.size() > warn_above)
    note << "zefo: warning: " << file.string() << " will be " << megabytes(bytes.size()) << " ("
         << frames.size() << " frames); a shorter run or a smaller --scale makes it smaller\n";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw Failure(file.string() + ": cannot be written");
}

}  // namespace zefo::tool
