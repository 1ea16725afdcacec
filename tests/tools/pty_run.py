"""Runs a program with a pty as its terminal, for what a tool does only when
it talks to a person."""
import os
import pty
import select
import signal


def run_on_pty(cmd, env, stdout_path=None, answer=None, wait=120):
    """Runs cmd with the pty as its standard input, output and error (output
    to stdout_path instead, if given). answer: (prompt, reply) bytes; the
    reply is typed once the pty has shown the prompt. Returns the exit
    status, all the pty saw (newlines as "\\n") and whether it answered."""
    pid, master = pty.fork()
    if pid == 0:
        if stdout_path:
            os.dup2(os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), 1)
        os.execve(cmd[0], cmd, env)
    seen = b""
    answered = False
    while select.select([master], [], [], wait)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the child has gone
            break
        if not chunk:
            break
        seen += chunk
        if answer and not answered and answer[0] in seen:
            os.write(master, answer[1])
            answered = True
    else:
        # Silent for the whole wait: the program has hung. End it, so that
        # the test fails instead of waiting for ever.
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), seen.decode("utf-8", "replace").replace("\r\n", "\n"), answered
