#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal and prints what the terminal shows.

    scripts/console-run.py [--prompt TEXT --type LINE]... -- PROGRAM [ARGS...]

Under Wine a program on a terminal writes to a Windows console, which Wine
draws on the terminal; this is how the tests see a console program's output
and type into its console. Each --type LINE is typed (with Enter) once the
shown text holds its --prompt TEXT one more time than before. The output is
the terminal's text with its control sequences removed (a cursor move
forward stands for that many blanks), as UTF-8. Every wait is bounded (60 s
in all); the program is ended by its pid when the time is up. Exits with the
program's status, or 124 when the time ran out.
"""

import os
import pty
import re
import select
import signal
import sys
import time
import tty

TIMEOUT = 60.0


def shown(raw):
    text = raw.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x1b[=>]", "", text)
    return text.replace("\r", "")


def main():
    args = sys.argv[1:]
    steps = []
    while args and args[0] != "--":
        if len(args) < 4 or args[0] != "--prompt" or args[2] != "--type":
            sys.exit(__doc__.split("\n\n")[1])
        steps.append((args[1], args[3]))
        args = args[4:]
    program = args[1:]
    if not program:
        sys.exit(__doc__.split("\n\n")[1])

    pid, fd = pty.fork()
    if pid == 0:
        try:
            # Keys reach the console as typed (Enter as a carriage return),
            # whenever Wine's console starts reading the terminal.
            tty.setraw(0)
            os.execvp(program[0], program)
        finally:
            os._exit(127)

    raw = b""
    typed_count = {}
    deadline = time.monotonic() + TIMEOUT
    timed_out = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            timed_out = True
            break
        ready, _, _ = select.select([fd], [], [], min(left, 0.2))
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            raw += chunk
        if steps:
            prompt, line = steps[0]
            if shown(raw).count(prompt) > typed_count.get(prompt, 0):
                typed_count[prompt] = typed_count.get(prompt, 0) + 1
                os.write(fd, line.encode("utf-8") + b"\r")
                steps.pop(0)
    if timed_out:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    sys.stdout.write(shown(raw))
    if timed_out:
        return 124
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
