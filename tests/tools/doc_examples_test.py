#!/usr/bin/env python3
"""Runs the examples of README.md and docs/**/*.md exactly as printed.

The convention (docs/README.md):
- A ```sh fence holds commands. Of its lines, those that start with `zefo `
  (the installed command) or `build/tools/zefo ` (the build's) are run, with
  their continuation lines (a trailing backslash), and so are here-documents
  (`cat > FILE <<'EOF'` to `EOF`), which make the files the examples read.
  Other lines (building, installing, timing) are left to the build and CI.
- The lines taken from one fence run in order as one `sh -e` script, in a
  fresh temporary folder that is also HOME, with `zefo` first on the PATH and
  `build/tools/zefo` in that folder, both the binary under test. Each must
  exit with status 0: an example that fails on purpose goes in ```text.
- A ```text fence (or any other language) is not run. A fence without a
  language that holds a `zefo` command is an error: say which it is.

Usage: doc_examples_test.py SOURCE_DIR ZEFO_BINARY
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

RUN = re.compile(r"^(zefo|build/tools/zefo)(\s|$)")
HEREDOC = re.compile(r"^cat\s+>\s*\S+\s+<<-?\s*'?(\w+)'?\s*$")
FENCE = re.compile(r"^(\s*)(```+|~~~+)\s*([\w+-]*)")


def fences(text):
    """(language, first line number, lines) of every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        marker, language, start = m.group(2), m.group(3), i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(marker):
            body.append(lines[i])
            i += 1
        yield language, start, body
        i += 1


def runnable(body):
    """The lines of a sh fence that the test runs."""
    taken = []
    i = 0
    while i < len(body):
        line = body[i]
        heredoc = HEREDOC.match(line)
        if heredoc:
            end = heredoc.group(1)
            while i < len(body):
                taken.append(body[i])
                if body[i] == end and len(taken) > 1:
                    break
                i += 1
            i += 1
            continue
        if RUN.match(line):
            taken.append(line)
            while line.endswith("\\") and i + 1 < len(body):
                i += 1
                line = body[i]
                taken.append(line)
        i += 1
    return taken


def documents(source):
    yield source / "README.md"
    yield from sorted((source / "docs").rglob("*.md"))


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    zefo = pathlib.Path(sys.argv[2]).resolve()
    failures, ran = [], 0
    for document in documents(source):
        name = document.relative_to(source)
        for language, line, body in fences(document.read_text(encoding="utf-8")):
            if language == "" and any(RUN.match(l) for l in body):
                failures.append(f"{name}:{line}: a fence without a language holds a zefo "
                                "command: make it ```sh (run by this test) or ```text")
                continue
            if language != "sh":
                continue
            script = runnable(body)
            if not script:
                continue
            ran += 1
            with tempfile.TemporaryDirectory() as folder:
                work = pathlib.Path(folder)
                (work / "bin").mkdir()
                (work / "bin" / "zefo").symlink_to(zefo)
                (work / "build" / "tools").mkdir(parents=True)
                (work / "build" / "tools" / "zefo").symlink_to(zefo)
                env = {k: v for k, v in os.environ.items()
                       if not k.startswith("XDG_") and k not in ("ZEFO_PHONE", "NO_COLOR")}
                env.update(HOME=str(work), PATH=f"{work / 'bin'}:{os.environ.get('PATH', '')}",
                           TERM="dumb")
                try:
                    result = subprocess.run(["sh", "-e", "-c", "\n".join(script)], cwd=work,
                                            env=env, capture_output=True, text=True,
                                            timeout=300, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    failures.append(f"{name}:{line}: did not finish in 300 s")
                    continue
                if result.returncode != 0:
                    failures.append(f"{name}:{line}: exit status {result.returncode}\n"
                                    + "\n".join("    " + l for l in script) + "\n  standard error:\n"
                                    + "\n".join("    " + l for l in result.stderr.splitlines()[-15:]))
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{ran} example blocks run, {len(failures)} failed")
    # A test that found nothing to run proves nothing.
    if ran == 0:
        print("no ```sh example with a zefo command was found", file=sys.stderr)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
