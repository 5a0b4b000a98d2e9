#!/usr/bin/env python3
"""Runs a transcript with the network test servers around it.

Starts tests/fixtures/net_servers.py, puts the ports it reports in place of
@HTTP@, @POP3@ and @SMTP@ in the transcript, runs the transcript runner on
the result and stops the servers.

  net_transcript.py RUNNER CONSOLE TRANSCRIPT
"""
import os
import subprocess
import sys
import tempfile

runner, console, transcript = sys.argv[1:4]
here = os.path.dirname(os.path.abspath(__file__))
server = subprocess.Popen([sys.executable, os.path.join(here, "fixtures", "net_servers.py")],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    ports = {}
    for line in server.stdout:
        words = line.split()
        if words == ["ready"]:
            break
        ports[words[0]] = words[1]
    text = open(transcript, encoding="utf-8").read()
    for name, port in ports.items():
        text = text.replace("@%s@" % name.upper(), port)
    with tempfile.NamedTemporaryFile("w", suffix=".session", delete=False, encoding="utf-8") as f:
        f.write(text)
        path = f.name
    try:
        rc = subprocess.call([runner, console, path])
    finally:
        os.unlink(path)
finally:
    server.stdin.close()
    server.wait(10)
sys.exit(rc)
