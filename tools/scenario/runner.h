// Executes scenario commands on a session, printing what they print (lines,
// entry numbers, setting changes) to `out`.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "tools/scenario/script.h"
#include "tools/session/session.h"

namespace zefo::tool::scenario {

// Throws Failure prefixed with "line N: " when a command cannot be done.
void run(Session& session, const Command& command, std::ostream& out);
void run_all(Session& session, const std::vector<Command>& commands, std::ostream& out);

// Reads commands from a stream and runs each as soon as its line is read.
// Interactive: a wrong line is reported on `errors` and the next is read;
// otherwise the first wrong line ends the run with ScriptError or Failure.
void run_stream(Session& session, std::istream& in, std::ostream& out, std::ostream& errors, bool interactive);
// Standard input is a terminal: lines read with editing and history
// (line_editor.h); a wrong line is reported and the next one read.
void run_terminal(Session& session, std::ostream& out, std::ostream& errors);

}  // namespace zefo::tool::scenario
