#!/usr/bin/env python3
"""A stand-in for the language-model service over HTTPS, for tests and benchmarks.

Usage: https-stand-in.py CERT KEY [PORTS]

Listens on 127.0.0.1 on PORTS ephemeral ports (default 1) and prints "port N" for each once
all are listening. Connections are kept open between requests (HTTP/1.1 keep-alive) until the
client closes them. HEAD answers 200 without a body; POST /v1/messages answers 200 with a
canned reply; anything else is 404. Every accepted TCP connection is counted before its
handshake and printed as "accepted N", so a reader knows how many connections were opened.
Standard library only; it runs until it is killed.
"""

import selectors
import socket
import ssl
import sys
import threading

REPLY = (
    b'{"model":"stand-in","stop_reason":"end_turn",'
    b'"content":[{"type":"text","text":"Hello world"}],'
    b'"usage":{"input_tokens":12,"output_tokens":3}}'
)
MAX_HEADER_BYTES = 64 * 1024
MAX_BODY_BYTES = 16 * 1024 * 1024

accepted = 0
print_lock = threading.Lock()


def say(line):
    with print_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def read_request(conn, buffered):
    """One request from the connection: (method, target, body, rest) or None at the end."""
    while b"\r\n\r\n" not in buffered:
        if len(buffered) > MAX_HEADER_BYTES:
            return None
        chunk = conn.recv(65536)
        if not chunk:
            return None
        buffered += chunk
    head, _, rest = buffered.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return None
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            try:
                length = int(value.strip())
            except ValueError:
                return None
    if length < 0 or length > MAX_BODY_BYTES:
        return None
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        rest += chunk
    return parts[0], parts[1], rest[:length], rest[length:]


def converse(raw, context):
    try:
        raw.settimeout(120)
        # As real servers do: no small write (a session ticket after the handshake) holds the
        # next one back until the client acknowledges it.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with context.wrap_socket(raw, server_side=True) as conn:
            buffered = b""
            while True:
                request = read_request(conn, buffered)
                if request is None:
                    return
                method, target, _, buffered = request
                if method == "HEAD":
                    status, body, send_body = b"200 OK", REPLY, False
                elif method == "POST" and target == "/v1/messages":
                    status, body, send_body = b"200 OK", REPLY, True
                else:
                    status, body, send_body = b"404 Not Found", b"{}", True
                head = (
                    b"HTTP/1.1 " + status + b"\r\n"
                    b"Content-Type: application/json\r\n"
                    b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
                )
                conn.sendall(head + body if send_body else head)
    except (OSError, ssl.SSLError):
        pass


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write("usage: https-stand-in.py CERT KEY [PORTS]\n")
        return 2
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    selector = selectors.DefaultSelector()
    ports = []
    for _ in range(count):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        selector.register(listener, selectors.EVENT_READ)
        ports.append(listener.getsockname()[1])
    for port in ports:
        say("port %d" % port)
    global accepted
    while True:
        for key, _ in selector.select():
            raw, _ = key.fileobj.accept()
            accepted += 1
            say("accepted %d" % accepted)
            threading.Thread(target=converse, args=(raw, context), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
