#!/usr/bin/python3
"""A network camera for the tests: answers JPEG snapshots, motion-JPEG streams and errors on
127.0.0.1, as a JSON route table tells it.

    camera_server.py <config.json>     prints the port it listens on, then serves until killed

Config: {"routes": {"<path with query>": {route}, ...}}; unknown paths answer 404.
With "certfile" and "keyfile" the server speaks HTTPS with that certificate.
A route:
    status     HTTP status (200)
    kind       "jpeg" | "mjpeg" | "raw" | "stall" | "endless_headers" | "headers_only"
    type       Content-Type (image/jpeg for jpeg and raw, multipart/x-mixed-replace for mjpeg)
    files      picture files: jpeg answers them in turn, mjpeg streams them in a loop
    body_file  raw: the bytes to send
    auth       "user:password" required through Basic authentication (401 otherwise)
    chunk      mjpeg: bytes per write (0 = one write per part)
    delay_ms   mjpeg: pause after each picture
    fps        mjpeg: pictures per second, kept on the clock (no drift), instead of delay_ms
    frames     mjpeg: pictures to send in all before going silent (connections stay open;
               later connections get the headers and then silence)
Control: GET /__log answers the requests so far (one "path?query" per line); /__reset clears it.
"""
import base64
import http.server
import json
import socket
import sys
import threading
import time

LOG = []
LOG_LOCK = threading.Lock()
COUNTERS = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}

    def log_message(self, *args):
        pass

    def send_plain(self, status, text, extra=None):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        try:
            self.handle_get()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def handle_get(self):
        if self.path == "/__log":
            with LOG_LOCK:
                self.send_plain(200, "".join(p + "\n" for p in LOG))
            return
        if self.path == "/__reset":
            with LOG_LOCK:
                LOG.clear()
            self.send_plain(200, "ok")
            return
        with LOG_LOCK:
            LOG.append(self.path)
        route = self.routes.get(self.path)
        if route is None:
            self.send_plain(404, "not found")
            return
        auth = route.get("auth")
        if auth:
            expected = "Basic " + base64.b64encode(auth.encode()).decode()
            if self.headers.get("Authorization") != expected:
                self.send_plain(401, "unauthorized", {"WWW-Authenticate": 'Basic realm="camera"'})
                return
        status = route.get("status", 200)
        kind = route.get("kind", "jpeg")
        if status != 200:
            self.send_plain(status, "status %d" % status)
            return
        getattr(self, "serve_" + kind)(route)

    def serve_jpeg(self, route):
        files = route["files"]
        n = COUNTERS.get(self.path, 0)
        COUNTERS[self.path] = n + 1
        with open(files[n % len(files)], "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", route.get("type", "image/jpeg"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_raw(self, route):
        with open(route["body_file"], "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", route.get("type", "image/jpeg"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve_stall(self, route):
        self.send_response(200)
        self.send_header("Content-Type", route.get("type", "image/jpeg"))
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.flush()
        time.sleep(3600)

    def serve_headers_only(self, route):
        # Promises a picture, then closes the connection without sending it.
        self.send_response(200)
        self.send_header("Content-Type", route.get("type", "image/jpeg"))
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True

    def serve_endless_headers(self, route):
        self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        i = 0
        while True:
            self.wfile.write(b"X-Filler-%d: %s\r\n" % (i, b"x" * 200))
            i += 1

    def serve_mjpeg(self, route):
        pictures = []
        for name in route["files"]:
            with open(name, "rb") as f:
                pictures.append(f.read())
        self.send_response(200)
        self.send_header("Content-Type", route.get("type", "multipart/x-mixed-replace; boundary=kavroframe"))
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = route.get("chunk", 0)
        delay = route.get("delay_ms", 0) / 1000.0
        fps = route.get("fps", 0)
        frames = route.get("frames", -1)
        sent = 0
        started = time.monotonic()
        while True:
            with LOG_LOCK:
                total = COUNTERS.get(self.path, 0)
                if 0 <= frames <= total:
                    break
                COUNTERS[self.path] = total + 1
            pic = pictures[sent % len(pictures)]
            part = (b"--kavroframe\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(pic)) + pic + b"\r\n"
            if chunk <= 0:
                self.wfile.write(part)
                self.wfile.flush()
            else:
                for i in range(0, len(part), chunk):
                    self.wfile.write(part[i:i + chunk])
                    self.wfile.flush()
            sent += 1
            if fps:
                time.sleep(max(0.0, started + sent / fps - time.monotonic()))
            elif delay:
                time.sleep(delay)
        time.sleep(3600)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        super().server_bind()


def main():
    with open(sys.argv[1]) as f:
        config = json.load(f)
    Handler.routes = config.get("routes", {})
    server = Server(("127.0.0.1", config.get("port", 0)), Handler)
    if config.get("certfile"):
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(config["certfile"], config["keyfile"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    except (KeyboardInterrupt, BrokenPipeError):
        pass


if __name__ == "__main__":
    main()
