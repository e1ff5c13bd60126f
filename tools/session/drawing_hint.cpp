#include "tools/session/drawing_hint.h"

#include <string_view>

#include "display/painter.h"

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

// The applet's own tests before it draws (its message handler and painter),
// asked of its code with the block it works with.
std::optional<std::string> drawing_hint(const ConfigBlock& config, bool keypad_locked,
                                        const std::filesystem::path& phone_dir) {
  if (painting_on(config) == 0) return hint("\"Show Zefo\" is off", phone_dir, "\"Show Zefo\" on");
  if (shows_with_keypad(static_cast<int32_t>(config.CFG_SHOW_IN), keypad_locked ? 0 : 1) == 0)
    return hint(keypad_locked ? "\"Show In\" is Unlock and the keypad is locked"
                              : "\"Show In\" is Lock and the keypad is unlocked",
                phone_dir, "\"Show In\" Both");
  if (lines_shown(config) == 0) return hint("\"APPs on MS\" is 0", phone_dir, "\"APPs on MS\" 3");
  return std::nullopt;
}

}  // namespace zefo::tool
