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
- The pictures a fence writes must show the applet: no PNG of one colour,
  and no hint on standard error that the applet draws nothing.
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
import zlib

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


def png_is_one_colour(path):
    """Whether a PNG (8-bit, not interlaced) holds a single colour: decoded
    here, with the five row filters undone, to need nothing beyond Python."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return False
    at, idat, header = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    depth, colour_type = header[8], header[9]
    if depth != 8:
        return False
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    colours = set()
    for y in range(height):
        row_start = y * (stride + 1)
        kind = raw[row_start]
        row = bytearray(raw[row_start + 1:row_start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        colours.update(bytes(row[i:i + channels]) for i in range(0, stride, channels))
        if len(colours) > 1:
            return False
        previous = row
    return True


def blank_pictures(work, stderr):
    """What is wrong with the pictures an example wrote: a PNG of one colour,
    or pictures of a phone whose applet draws nothing (its hint on stderr)."""
    pictures = sorted(p for p in work.rglob("*") if p.suffix in (".png", ".gif") and p.is_file())
    problems = [f"{p.relative_to(work)} is one colour" for p in pictures
                if p.suffix == ".png" and png_is_one_colour(p)]
    if pictures and "the applet draws nothing" in stderr:
        hint = next(l for l in stderr.splitlines() if "the applet draws nothing" in l)
        problems.append(f"{', '.join(str(p.relative_to(work)) for p in pictures)} "
                        f"show no applet: {hint}")
    return problems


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
                    continue
                # The pictures an example makes are there to show the applet.
                for problem in blank_pictures(work, result.stderr):
                    failures.append(f"{name}:{line}: {problem}")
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
