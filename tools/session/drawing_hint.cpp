#include "tools/session/drawing_hint.h"

#include <string_view>

namespace zefo::tool {

namespace {

// The folder as a shell word: quoted when it holds anything but plain
// path characters.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789/._-+=:,@") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string hint(std::string_view why, const std::filesystem::path& phone_dir,
                 std::string_view change) {
  return "zefo: the applet draws nothing: " + std::string(why) +
         "; change it with: zefo config --phone " + shell_word(phone_dir.string()) + " set " +
         std::string(change);
}

}  // namespace

// The same tests the applet makes before it draws (its message handler and
// painter), on the same block.
std::optional<std::string> drawing_hint(const ConfigBlock& config, bool keypad_locked,
                                        const std::filesystem::path& phone_dir) {
  if (config.ENA_START_DMN == 0) return hint("\"Show Zefo\" is off", phone_dir, "\"Show Zefo\" on");
  if (config.CFG_SHOW_IN == 0 && !keypad_locked)
    return hint("\"Show In\" is Lock and the keypad is unlocked", phone_dir, "\"Show In\" Both");
  if (config.CFG_SHOW_IN == 1 && keypad_locked)
    return hint("\"Show In\" is Unlock and the keypad is locked", phone_dir, "\"Show In\" Both");
  if (config.MAX_APP_SHOWED == 0) return hint("\"APPs on MS\" is 0", phone_dir, "\"APPs on MS\" 3");
  return std::nullopt;
}

}  // namespace zefo::tool
