#!/usr/bin/python3
"""An RTSP camera for the tests on 127.0.0.1, through GStreamer's RTSP server.

    rtsp_server.py [options]     prints the port it listens on, then serves until killed

Options:
    --codec h264|h265|mjpeg|vp8   what the camera streams (h264; vp8 is a format cameras do not send)
    --size WxH --fps N        picture size and rate (640x480, 25)
    --path /stream            the stream's path (/stream)
    --port N                  the port to listen on (0: any free one)
    --auth basic|digest       require "user:password" given by --credentials (none)
    --credentials user:pass
    --kind normal|stall|garbage
        stall:   a TCP server that accepts and never answers
        garbage: a TCP server that answers every request with random bytes
    --pattern ball|clock
        ball:  GStreamer's moving ball on a test pattern, with the running time drawn into it
        clock: one grey level over the whole picture, stepping with the wall clock: level
               k = (milliseconds since the epoch // 250) % 16 shows grey 16 + 14 k, so a receiver
               can tell how long after its start a step reaches it (up to 4 s); the pictures are
               made here and pushed on the main loop's timer, each in the level of its moment
"""
import argparse
import os
import socket
import sys
import threading
import time


def plain_tcp(kind):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    held = []

    def serve(conn):
        try:
            while True:
                data = conn.recv(4096)
                if not data:
                    return
                if kind == "garbage":
                    conn.sendall(os.urandom(2048))
        except OSError:
            return

    while True:
        conn, _ = server.accept()
        held.append(conn)  # a stalled peer keeps every connection open
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def rtsp(args):
    import gi

    gi.require_version("Gst", "1.0")
    gi.require_version("GstRtsp", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import GLib, Gst, GstRtsp, GstRtspServer

    Gst.init(None)
    width, height = args.size.split("x")
    if args.pattern == "clock":
        source = (f"appsrc name=src is-live=true format=time do-timestamp=true "
                  f"caps=\"video/x-raw,format=RGB,width={width},height={height},framerate={args.fps}/1\" ! "
                  f"videoconvert ! video/x-raw,format=I420")
    else:
        source = (f"videotestsrc is-live=true pattern=ball background-color=0xff203040 ! "
                  f"video/x-raw,width={width},height={height},framerate={args.fps}/1")
        if Gst.ElementFactory.find("timeoverlay"):
            source += " ! timeoverlay font-desc=\"Sans 24\""
    encoders = {
        "h264": f"x264enc tune=zerolatency speed-preset=ultrafast key-int-max={args.fps} ! "
                "rtph264pay name=pay0 pt=96 config-interval=1",
        "h265": f"x265enc tune=zerolatency speed-preset=ultrafast key-int-max={args.fps} ! "
                "rtph265pay name=pay0 pt=96 config-interval=1",
        "mjpeg": "video/x-raw,format=I420 ! jpegenc quality=80 ! rtpjpegpay name=pay0 pt=26",
        "vp8": "vp8enc deadline=1 ! rtpvp8pay name=pay0 pt=96",
    }
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(f"( {source} ! videoconvert ! {encoders[args.codec]} )")
    factory.set_shared(True)
    if args.pattern == "clock":
        # videotestsrc renders its colour on the streaming thread; changing it from another one
        # races with that rendering (GStreamer reported unmapped buffers and the server died), so
        # the grey pictures are made here, one per frame period, on the main loop.
        stride = (int(width) * 3 + 3) & ~3
        size = stride * int(height)

        def configured(_factory, media):
            src = media.get_element().get_by_name("src")

            def push():
                grey = 16 + 14 * ((time.time_ns() // 250_000_000) % 16)
                src.emit("push-buffer", Gst.Buffer.new_wrapped(bytes([grey]) * size))
                return True

            timer = GLib.timeout_add(max(1, 1000 // args.fps), push)
            media.connect("unprepared", lambda _media: GLib.source_remove(timer))

        factory.connect("media-configure", configured)

    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    server.get_mount_points().add_factory(args.path, factory)
    if args.auth:
        user, password = args.credentials.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "camera")
        if args.auth == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(user, password, token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_role("camera")
        permissions.add_permission_for_role("camera", "media.factory.access", True)
        permissions.add_permission_for_role("camera", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.attach(None)
    print(server.get_bound_port(), flush=True)
    GLib.MainLoop().run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--codec", default="h264", choices=["h264", "h265", "mjpeg", "vp8"])
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--fps", type=int, default=25)
    parser.add_argument("--path", default="/stream")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--auth", choices=["basic", "digest"])
    parser.add_argument("--credentials", default="user:password")
    parser.add_argument("--pattern", default="ball", choices=["ball", "clock"])
    parser.add_argument("--kind", default="normal", choices=["normal", "stall", "garbage"])
    args = parser.parse_args()
    if args.kind != "normal":
        plain_tcp(args.kind)
    else:
        rtsp(args)


if __name__ == "__main__":
    sys.exit(main())
