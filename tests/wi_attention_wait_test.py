#!/usr/bin/env python3
# An attention (Ctrl+C) ends a `⎕WE ¯1` wait of zema-console-wi: the task
# asks for its next line. Prints how long the wait took to end.
import os, select, signal, subprocess, sys, time

console = sys.argv[1]
p = subprocess.Popen([console, "--input-marker"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

def read_markers(count, timeout):
    buf, end = b"", time.time() + timeout
    while time.time() < end and buf.count(b"\x1e") < count:
        ready, _, _ = select.select([p.stdout], [], [], 0.02)
        if ready:
            chunk = os.read(p.stdout.fileno(), 4096)
            if not chunk:
                break
            buf += chunk
    return buf

try:
    assert read_markers(1, 10).count(b"\x1e") == 1, "no first input request"
    p.stdin.write("⎕WE ¯1\n".encode())
    p.stdin.flush()
    early = read_markers(1, 0.5)
    assert early.count(b"\x1e") == 0, "the wait ended without an attention: %r" % early
    started = time.time()
    p.send_signal(signal.SIGINT)
    after = read_markers(1, 10)
    ended = time.time()
    assert after.count(b"\x1e") == 1, "the wait did not end on an attention: %r" % after
    print("attention ended the wait in %.0f ms" % ((ended - started) * 1000))
finally:
    p.stdin.close()
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
