#!/usr/bin/python3
"""Mail and FTP peers for the notification tests, on 127.0.0.1 with a port the system chooses.

    notify_peers.py smtp  <folder> [starttls]   aiosmtpd, AUTH LOGIN (PLAIN too with starttls)
    notify_peers.py ftp   <folder> [plain|noactive|tls]

The first line on stdout is the port. Users: "kamera" / "tajne-haslo-1".
SMTP: every accepted mail is stored as <folder>/mail-<n>.eml with <n>.json (envelope);
      <folder>/auth.log gets one line per login attempt ("<mechanism> ok|denied");
      a mail whose data ends while <folder>/silent exists gets no answer (and is not stored).
FTP:  the served folder is <folder>/root; <folder>/commands.log gets every command's verb;
      "noactive" refuses PORT and EPRT; "tls" offers AUTH TLS with a self-made certificate.
"""
import asyncio
import json
import os
import subprocess
import sys

USER, PASSWORD = "kamera", "tajne-haslo-1"


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def append(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def run_smtp(folder, starttls):
    import logging
    import ssl
    import warnings
    warnings.simplefilter("ignore")
    logging.basicConfig(level=logging.CRITICAL)
    from aiosmtpd.smtp import SMTP, AuthResult

    count = [0]

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            if os.path.exists(os.path.join(folder, "silent")):
                # No answer to this mail, ever; the client gives up on it.
                await asyncio.sleep(3600)
                return "451 dropped"
            count[0] += 1
            base = os.path.join(folder, "mail-%d" % count[0])
            with open(base + ".json", "w") as f:
                json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                           "tls": session.ssl is not None}, f)
            with open(base + ".tmp", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            os.rename(base + ".tmp", base + ".eml")
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, data):
        ok = data is not None and data.login == USER.encode() and data.password == PASSWORD.encode()
        append(os.path.join(folder, "auth.log"), "%s %s" % (mechanism, "ok" if ok else "denied"))
        return AuthResult(success=ok, handled=False)  # a refusal is answered with 535

    context = None
    if starttls:
        cert, key = make_certificate(folder)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    def factory():
        return SMTP(Handler(), hostname="kavro-test", authenticator=authenticator, auth_required=True,
                    tls_context=context, require_starttls=starttls, auth_require_tls=starttls,
                    auth_exclude_mechanism=None if starttls else ["PLAIN"])

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


def run_ftp(folder, mode):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.CRITICAL)

    root = os.path.join(folder, "root")
    os.makedirs(root, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elradfmwMT")

    base = FTPHandler
    if mode == "tls":
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    log = os.path.join(folder, "commands.log")

    class Handler(base):
        def pre_process_command(self, line, cmd, arg):
            append(log, cmd)
            if mode == "noactive" and cmd in ("PORT", "EPRT"):
                self.respond("502 Active mode is not allowed here.")
                return
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.1  # the refusal at once, not after 3 s
    if mode == "tls":
        Handler.certfile, Handler.keyfile = make_certificate(folder)
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    kind, folder = sys.argv[1], sys.argv[2]
    option = sys.argv[3] if len(sys.argv) > 3 else ""
    if kind == "smtp":
        run_smtp(folder, option == "starttls")
    else:
        run_ftp(folder, option or "plain")
