/*
 * Executes parsed scenario commands on a Session and feeds them from a list, a stream or a
 * terminal. execute carries out one command according to its Op. run wraps it so that any failure
 * other than ScriptError or Interrupted is rethrown as a Failure that names the command's line.
 * run_all, run_stream and run_terminal differ only in where the commands come from and whether an
 * error ends the run. At the terminal, each line runs under a CommandInterrupt, so Ctrl-C sets a
 * flag the session watches and the earlier SIGINT handler comes back afterwards.
 */
#include "tools/scenario/runner.h"

#include <signal.h>

#include <atomic>
#include <string>

#include "tools/common/errors.h"
#include "tools/common/phone_folder.h"
#include "tools/common/text.h"
#include "tools/scenario/line_editor.h"
#include "tools/settings/settings_file.h"

namespace zefo::tool::scenario {

namespace {

void execute(Session& session, const Command& c, std::ostream& out) {
  host::Phone& phone = session.phone();
  switch (c.op) {
    case Op::now: session.set_clock(c.moment); break;
    case Op::advance: session.advance(c.ticks); break;
    case Op::redraw: phone.idle_redraw(); break;
    case Op::message: {
      // When there is no second argument, the applet is delivered a null pointer rather than an
      // empty string; data stays alive until the call returns.
      std::string data = c.words.size() > 1 ? c.words[1] : std::string();
      phone.deliver_to_applets(static_cast<uint32_t>(c.number), c.words.size() > 1 ? data.data() : nullptr);
      break;
    }
    case Op::lock: phone.display.set_keypad_locked(true); break;
    case Op::unlock: phone.display.set_keypad_locked(false); break;
    case Op::push: phone.display.push_gui(c.words.empty() ? "menu" : c.words[0]); break;
    case Op::pop:
      // The lowest GUI is the idle screen, so pop refuses when that is the only one shown.
      if (phone.display.gui_count() <= 1) throw Failure("pop: only the idle screen is shown");
      phone.display.pop_gui();
      break;
    // The text change_setting returns is printed as one line.
    case Op::set: out << session.change_setting(c.words[0], c.words[1]) << "\n"; break;
    case Op::reload: {
      // What the phone's settings editor sends when it is left: the applet
      // rereads its settings and the store, so it sees the clock anew.
      const auto file = settings::locate(session.phone_dir());
      // The applet writes the file at its start when it is missing: without
      // it there is nothing a settings change could name.
      if (!file.exists)
        throw Failure("reload: there is no settings file " + file.host_path.string() +
                      " (the applet could not create it)");
      phone.send_settings_changed(file.phone_path);
      break;
    }
    case Op::add: {
      host::organizer::Appointment appointment;
      appointment.start = c.moment;
      appointment.end = c.end;
      appointment.text = c.words[2];
      appointment.type_code = static_cast<uint8_t>(c.number);
      // The phone-folder lock is held for the whole store write and released when the block ends.
      const PhoneLock lock(session.phone_dir());
      out << "added " << session.store().add(appointment) << "\n";
      break;
    }
    case Op::remove: {
      const PhoneLock lock(session.phone_dir());
      // A false result from remove, meaning the number is not in use, becomes a Failure.
      if (!session.store().remove(static_cast<int>(c.number)))
        throw Failure("remove: entry " + std::to_string(c.number) + " is not in use");
      out << "removed " << c.number << "\n";
      break;
    }
    case Op::png: session.write_png(c.words[0], static_cast<int>(c.number)); break;
    case Op::gif: {
      // The recording covers exactly the ticks the command parsed, and it stops before the next
      // command.
      session.start_animation(c.words[0], static_cast<int>(c.number), 1);
      session.advance(c.ticks);
      session.stop_animation();
      break;
    }
    case Op::lines: out << to_json_lines(session.lines()); break;
    case Op::close:
      // Closing an applet that is not running is reported as an error, not ignored.
      if (!session.running()) throw Failure("close: the applet is not running");
      session.close();
      break;
    case Op::start: session.start(); break;
    case Op::help: out << script_help(); break;
  }
}

}  // namespace

void run(Session& session, const Command& command, std::ostream& out) {
  try {
    execute(session, command, out);
  } catch (const ScriptError&) {
    // ScriptError already names its line, and Interrupted has to reach run_terminal as itself, so
    // both pass through unchanged.
    throw;
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    // Every other exception gets the "line N: " prefix taken from the command.
    throw Failure("line " + std::to_string(command.line) + ": " + error.what());
  }
  // Output is flushed after each successful command, so it shows up as commands finish.
  out.flush();
}

void run_all(Session& session, const std::vector<Command>& commands, std::ostream& out) {
  for (const Command& command : commands) run(session, command, out);
}

void run_stream(Session& session, std::istream& in, std::ostream& out, std::ostream& errors, bool interactive) {
  std::string text;
  int number = 0;
  if (interactive) errors << "zefo> " << std::flush;
  // Every line read is counted, blank and comment lines included, so error line numbers match the
  // input.
  while (std::getline(in, text)) {
    ++number;
    try {
      if (const auto command = parse_line(text, number)) run(session, *command, out);
    } catch (const std::exception& error) {
      // Outside interactive mode, the first error ends the whole run.
      if (!interactive) throw;
      errors << printable(error.what()) << "\n";
    }
    // The prompt is written again after each line, whether or not it failed.
    if (interactive) errors << "zefo> " << std::flush;
  }
}

namespace {

// The signal handler only stores to this flag; the session polls it through watch_interrupt.
std::atomic<bool> interrupt_raised{false};
extern "C" void raise_interrupt(int) { interrupt_raised.store(true); }

// Ctrl-C while a command runs stops that command, not the session; at the
// prompt the line editor keeps its own handling.
class CommandInterrupt {
 public:
  explicit CommandInterrupt(Session& session) : session_(session) {
    // The flag is cleared before the handler is installed, so a Ctrl-C that came earlier cannot
    // stop the new command.
    interrupt_raised.store(false);
    struct sigaction action {};
    action.sa_handler = raise_interrupt;
    // The old action is saved in previous_ so the destructor can put it back.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
    session_.watch_interrupt(&interrupt_raised);
  }
  ~CommandInterrupt() {
    // The session stops watching before the old handler returns, so it never keeps the flag beyond
    // the command.
    session_.watch_interrupt(nullptr);
    ::sigaction(SIGINT, &previous_, nullptr);
  }
  CommandInterrupt(const CommandInterrupt&) = delete;
  CommandInterrupt& operator=(const CommandInterrupt&) = delete;

 private:
  Session& session_;
  struct sigaction previous_ {};
};

}  // namespace

void run_terminal(Session& session, std::ostream& out, std::ostream& errors) {
  LineEditor editor("zefo> ");
  errors << "Scenario commands, one a line; `help` lists them, Ctrl-C stops one, Ctrl-D ends.\n";
  int number = 0;
  while (const auto text = editor.read()) {
    ++number;
    try {
      // A guard is built for each line inside the try, so its destructor restores the line
      // editor's handling before either catch prints.
      const CommandInterrupt interrupt(session);
      if (const auto command = parse_line(*text, number)) run(session, *command, out);
    } catch (const Interrupted&) {
      // The session stays usable after an interrupt; the clock shows how far virtual time had run.
      errors << "interrupted; the phone's clock is at "
             << base::to_string(session.phone().clock.now()) << "\n";
    } catch (const std::exception& error) {
      errors << printable(error.what()) << "\n";
    }
  }
}

}  // namespace zefo::tool::scenario
