#!/usr/bin/env python3
"""zefo on a real (pseudo) terminal: the interactive scenario's line editing,
history, `help` and Ctrl-C, help as wide as the terminal, and a preview that
fits an 80x24 terminal.

Usage: terminal_test.py ZEFO_BINARY
"""
import fcntl
import os
import pty
import re
import select
import signal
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
        # The size is set before zefo starts: set from the parent, it could
        # come after zefo has read it.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.execve(ZEFO, [ZEFO] + args, env)
    return pid, fd


def read_until(fd, pattern, seen, timeout=30):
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


def editing(fd, timeout=30):
    """Waits until the line editor has the terminal in its own (raw) mode:
    the prompt can show a moment before, and keys that come while the
    terminal is still in line mode are echoed by the terminal itself, and an
    end-of-file typed then is lost."""
    deadline = time.time() + timeout
    while termios.tcgetattr(fd)[3] & termios.ICANON:
        if time.time() > deadline:
            return False
        time.sleep(0.01)
    return True


def drain(fd, pid, timeout=60):
    """Reads the terminal until zefo ends; a zefo still running after
    `timeout` seconds is killed and reported."""
    out = b""
    deadline = time.time() + timeout
    while True:
        left = deadline - time.time()
        ready = select.select([fd], [], [], max(left, 0))[0] if left > 0 else []
        if not ready:
            os.kill(pid, signal.SIGKILL)
            failures.append(f"zefo did not end within {timeout} s: {out.decode('utf-8', 'replace')[-300:]!r}")
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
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

    def step(keys, wanted, what):
        """Types `keys` once the editor shows its prompt and has the terminal,
        and waits for `wanted`; on a miss the rest of the session is skipped."""
        if not read_until(fd, "zefo> ", seen) or not editing(fd):
            failures.append(f"no prompt before {keys!r}: {seen[0][-300:]!r}")
            return False
        os.write(fd, keys)
        if not read_until(fd, wanted, seen):
            failures.append(f"{what}: {seen[0][-300:]!r}")
            return False
        return True

    # The up arrow brings `lines` back; it is not sent as ^[[A. Typed "lnes",
    # three left arrows, an "i": "lines".
    (step(b"help\r", "list these commands", "help lists no commands")
     and step(b"lines\r", '"slot":4', "lines printed nothing")
     and step(b"\x1b[A\r", '"slot":4', "the up arrow did not recall the last line")
     and step(b"lnes\x1b[D\x1b[D\x1b[Di\r", '"slot":4', "the left arrow did not edit the line")
     and step(b"bogus\r", 'unknown command "bogus"', "a wrong line was not reported")
     and read_until(fd, "zefo> ", seen) and editing(fd))
    os.write(fd, b"\x04")
    out, status = drain(fd, pid)
    expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
           f"Ctrl-D did not end the run with status 0 ({status})")
    expect("^[[" not in seen[0] + out and "unknown command \"\x1b" not in seen[0] + out,
           f"an arrow key reached the command: {seen[0][-600:]!r}")
    history = os.path.join(home, ".local", "state", "zefo", "script_history")
    expect(os.path.exists(history) and "lines" in open(history, errors="replace").read(),
           "no history kept in ~/.local/state/zefo/script_history")

    # Ctrl-C during a long command stops that command and returns to the
    # prompt; the session goes on.
    pid, fd = spawn(["run", "--phone", phone, "--now", "2026-03-05 09:00", "--script", "-"], env)
    seen = ["", 0]
    if step(b"advance 3650d\r", "advance 3650d", "the command was not echoed"):
        time.sleep(0.5)
        os.write(fd, b"\x03")
        (read_until(fd, "interrupted; the phone's clock is at 2026-", seen)
         or failures.append(f"Ctrl-C did not stop the command: {seen[0][-300:]!r}"))
        step(b"lines\r", '"slot":4', "no prompt after Ctrl-C")
        read_until(fd, "zefo> ", seen) and editing(fd)
    os.write(fd, b"\x04")
    out, status = drain(fd, pid)
    expect(os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
           f"the session after Ctrl-C did not end with status 0 ({status})")

    # Help fills the terminal's width, and no more.
    for columns in (60, 120):
        pid, fd = spawn(["help", "run"], env, 24, columns)
        out, status = drain(fd, pid)
        widths = [len(l) for l in out.replace("\r", "").split("\n")]
        expect(max(widths) <= columns and max(widths) > columns - 15,
               f"help on {columns} columns is {max(widths)} wide")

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
