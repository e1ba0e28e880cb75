"""A loopback stand-in for the language-model service's streamed Messages API.

The path before "/v1/messages" names the scene to play. POST answers go out with chunked
transfer coding, one event per chunk; HEAD answers 200 with an empty body. GET /stats
gives what the server saw, GET /release lets a held answer go on. Prints its port, then serves
until stdin closes.
"""
import http.server
import json
import sys
import threading
import time

lock = threading.Lock()
stats = {"connections": 0, "disconnects": 0, "heads": [], "posts": []}
release = threading.Event()


def event(kind, data):
    return "event: %s\ndata: %s\n\n" % (kind, json.dumps(data))


def text(t):
    return event("content_block_delta",
                 {"type": "content_block_delta", "index": 0,
                  "delta": {"type": "text_delta", "text": t}})


def stop(reason):
    return event("message_delta", {"type": "message_delta",
                                   "delta": {"stop_reason": reason}})


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        with lock:
            stats["connections"] += 1

    def log_message(self, *args):
        pass

    def chunk(self, data):
        raw = data.encode() if isinstance(data, str) else data
        self.wfile.write(b"%x\r\n%s\r\n" % (len(raw), raw))
        self.wfile.flush()

    def start(self, status, content_type="text/event-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def end(self):
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def do_HEAD(self):
        with lock:
            heard = {k.lower(): v for k, v in self.headers.items()}
            stats["heads"].append({"headers": heard, "connection": id(self)})
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        if self.path == "/release":
            release.set()
            body = b"ok"
        else:
            with lock:
                body = json.dumps(stats).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode()
        scene = self.path[: -len("/v1/messages")].strip("/")
        with lock:
            stats["posts"].append({"scene": scene, "body": body,
                                   "key": self.headers.get("x-api-key"),
                                   "connection": id(self)})
        try:
            self.play(scene, body)
        except (BrokenPipeError, ConnectionResetError):
            with lock:
                stats["disconnects"] += 1
            self.close_connection = True

    def play(self, scene, body):
        if scene.startswith("status-"):
            status = int(scene[len("status-"):])
            self.start(status, "application/json")
            key = self.headers.get("x-api-key", "")
            self.chunk("echo " + key + "\n")
            for _ in range(40):
                self.chunk("x" * 99 + "\n")
            self.end()
            return
        self.start(200)
        if scene == "hold":
            self.chunk(text("first"))
            release.wait(20)
            self.chunk(text(" second"))
            self.chunk(stop("end_turn"))
        elif scene == "plain":
            for piece in ["Hel", "lo", " there"]:
                self.chunk(text(piece))
            self.chunk(stop("end_turn"))
        elif scene in ("max_tokens", "refusal"):
            self.chunk(text("partial"))
            self.chunk(stop(scene))
        elif scene == "error_event":
            self.chunk(text("a"))
            self.chunk(event("error", {"type": "error", "error": {"message": "Overloaded"}}))
        elif scene == "tools":
            self.chunk(event("message_start", {"type": "message_start", "message": {
                "usage": {"input_tokens": 12, "cache_read_input_tokens": 3,
                          "output_tokens": 1}}}))
            for index, ident in ((1, "t1"), (2, "t2")):
                self.chunk(event("content_block_start", {
                    "type": "content_block_start", "index": index,
                    "content_block": {"type": "tool_use", "id": ident, "name": "look"}}))
            parts = [(1, '{"a"'), (2, '{"b"'), (1, ': 1}'), (2, ': 2}')]
            for index, part in parts:
                self.chunk(event("content_block_delta", {
                    "type": "content_block_delta", "index": index,
                    "delta": {"type": "input_json_delta", "partial_json": part}}))
            self.chunk(event("content_block_stop", {"type": "content_block_stop", "index": 2}))
            self.chunk(event("content_block_stop", {"type": "content_block_stop", "index": 1}))
            self.chunk(stop("tool_use"))
        elif scene == "stall":
            self.chunk(text("one"))
            time.sleep(6)
            self.chunk(text("two"))
        elif scene == "slow":
            for i in range(10):
                self.chunk(text(str(i)))
                time.sleep(0.2)
            self.chunk(stop("end_turn"))
        elif scene == "endless":
            while True:
                self.chunk(text("x"))
                time.sleep(0.01)
        elif scene == "echo":
            self.chunk(text("ok"))
        self.end()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
