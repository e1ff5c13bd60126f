#!/usr/bin/env python3
"""zefo on a real (pseudo) terminal: the interactive scenario's line editing,
history and `help`, and a preview that fits an 80x24 terminal.

Usage: terminal_test.py ZEFO_BINARY
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import tempfile
import termios
import time

ZEFO = sys.argv[1]
failures = []


def spawn(args, env, rows=24, columns=80):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(ZEFO, [ZEFO] + args, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    return pid, fd


def read_until(fd, pattern, seen, timeout=60):
    """Reads the terminal until `pattern` appears in what was read since `seen`."""
    deadline = time.time() + timeout
    while pattern not in seen[0][seen[1]:]:
        left = deadline - time.time()
        if left <= 0:
            return False
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return pattern in seen[0][seen[1]:]
            if not chunk:
                return False
            seen[0] += chunk.decode("utf-8", "replace")
    seen[1] = seen[0].index(pattern, seen[1]) + len(pattern)
    return True


def drain(fd, pid):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    return out.decode("utf-8", "replace"), status


def expect(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as home:
    env = {"HOME": home, "TERM": "xterm-256color", "PATH": os.environ.get("PATH", "")}
    # The image folder, and the sanitizers' settings in a sanitized build.
    for name in ("ZEFO_IMAGE_DIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    phone = os.path.join(home, "phone")

    # Line editing and history in `--script -`.
    pid, fd = spawn(["run", "--phone", phone, "--now", "2026-03-05 09:00", "--script", "-"], env)
    seen = ["", 0]
    expect(read_until(fd, "zefo> ", seen), "no prompt")
    os.write(fd, b"help\r")
    expect(read_until(fd, "list these commands", seen), "help lists no commands")
    # Each key goes in only once the editor shows its prompt again: keys typed
    # while the terminal is between the editor's modes may be read otherwise.
    read_until(fd, "zefo> ", seen)
    os.write(fd, b"lines\r")
    expect(read_until(fd, '"slot":4', seen), "lines printed nothing")
    read_until(fd, "zefo> ", seen)
    # The up arrow brings `lines` back; it is not sent as ^[[A.
    os.write(fd, b"\x1b[A\r")
    expect(read_until(fd, '"slot":4', seen), "the up arrow did not recall the last line")
    read_until(fd, "zefo> ", seen)
    # Typed "lnes", three left arrows, an "i": "lines".
    os.write(fd, b"lnes\x1b[D\x1b[D\x1b[Di\r")
    expect(read_until(fd, '"slot":4', seen), "the left arrow did not edit the line")
    read_until(fd, "zefo> ", seen)
    os.write(fd, b"bogus\r")
    expect(read_until(fd, 'unknown command "bogus"', seen), "a wrong line was not reported")
    read_until(fd, "zefo> ", seen)
    os.write(fd, b"\x04")
    out, status = drain(fd, pid)
    expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
           f"Ctrl-D did not end the run with status 0 ({status})")
    expect("^[[" not in seen[0] + out and "unknown command \"\x1b" not in seen[0] + out,
           "an arrow key reached the command")
    history = os.path.join(home, ".local", "state", "zefo", "script_history")
    expect(os.path.exists(history) and "lines" in open(history, errors="replace").read(),
           "no history kept in ~/.local/state/zefo/script_history")

    # The preview fits 80x24 in both directions, in every mode zefo draws.
    for rows, columns in ((24, 80), (40, 200), (12, 30)):
        pid, fd = spawn(["run", "--phone", phone, "--now", "2026-03-05 09:00", "--for", "1s",
                         "--preview", "--preview-mode", "symbols"], env, rows, columns)
        out, status = drain(fd, pid)
        expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, f"preview run failed: {out[-300:]}")
        text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", out).replace("\r", "")
        # The messages on standard error share the terminal; the preview is
        # the rest.
        lines = [l for l in text.split("\n") if l and not l.startswith("zefo:")]
        expect(0 < len(lines) <= rows - 1,
               f"{columns}x{rows}: the preview has {len(lines)} rows")
        widest = max((len(l) for l in lines), default=0)
        expect(0 < widest <= columns, f"{columns}x{rows}: the preview is {widest} columns wide")
        # The phone keeps its proportions: 132x176 (nsg), cells twice as high as wide.
        if lines:
            ratio = widest / (2 * len(lines))
            expect(0.6 < ratio < 0.9, f"{columns}x{rows}: out of proportion ({widest}x{len(lines)})")

    # An image mode the terminal does not speak is said so.
    pid, fd = spawn(["run", "--phone", phone, "--now", "2026-03-05 09:00", "--for", "1s",
                     "--preview", "--preview-mode", "sixels"], dict(env, TERM="screen", TMUX="x"))
    out, status = drain(fd, pid)
    expect("is not known to show sixel images; inside tmux or screen they need passthrough" in out,
           f"no word on sixels inside tmux: {out[-300:]!r}")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
