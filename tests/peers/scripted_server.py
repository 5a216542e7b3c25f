# A small scripted server on loopback for replies that real servers do not
# give: malformed, hostile or stalled. One mode per process.
#   scripted_server.py MODE PORT LOG
# Every request line (FTP commands, the password as "PASS ***") or HTTP
# request (method, path, headers, body length and body) is appended to LOG,
# one JSON object a line, so tests can tell what reached the server.
#
# FTP modes:
#   ftp-silent          accepts and never speaks
#   ftp-endless-reply   a greeting line that never ends
#   ftp-pasv-elsewhere  passive replies name 127.0.0.2; data waits on 127.0.0.1
#   ftp-endless-listing a listing whose one line never ends
#   ftp-odd-listing     listings the parser cannot fully read (see LISTINGS)
#   ftp-stall-data      RETR and STOR open the data connection, then stall
#   ftp-hang-list       LIST is never answered
#   ftp-refuse-type     refuses TYPE I
#   ftp-announced       SIZE says 5 bytes for /long.txt, whose RETR never
#                       ends, and for /exact.txt ("hello"); /nosize.txt has
#                       no SIZE and sends 1 MiB
#   ftp-refuse          refuses RMD, RNTO, and LIST of "/bad"; STOR into
#                       "/full/" takes the data, then answers 451
#   ftp-busy-aside      only the session that stored a file may rename it
#                       (RNFR elsewhere answers 450, as for a file another
#                       session holds); the file keeps its session when
#                       renamed
#   ftp-one-session     a connection made while another is open gets 421
#   ftp-plain           does what it is asked
# FTP records carry the session's number ("session"), counted from 1 in
# the order of their first commands.
# HTTP modes:
#   dav-entity          a multistatus that declares entities and uses them
#   dav-external        a multistatus with an external entity (a local file)
#   dav-malformed       a 207 whose body is not well-formed XML
#   dav-endless         a 207 whose body never ends (chunked)
#   dav-announced       GET /long.txt announces 5 bytes (Content-Length
#                       beside chunks) and never ends; /exact.txt is
#                       "hello" with its length; /nolength.txt sends 1 MiB
#                       in chunks with no length
#   dav-redirect        every request answers 301 to another path
#   dav-hrefs           a multistatus with every form of href, for parsing
#   dav-record          207 with an empty multistatus (404 at depth 0),
#                       recording requests
#   dav-login           dav-record, with requests whose Basic password is
#                       not the text of the file $TW_SCRIPTED_LOGIN (read
#                       afresh for each request) refused with 401
#   dav-cut             a 207 of 3,000 well-formed responses whose
#                       connection closes before the reply ends: chunked
#                       for /chunked, short of its Content-Length for
#                       /length; /whole is the same reply complete
import base64
import json
import os
import socket
import socketserver
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MODE, PORT, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3]
log_lock = threading.Lock()


def record(obj):
    with log_lock, open(LOG, "a", encoding="utf-8") as f:
        f.write(json.dumps(obj) + "\n")


# ---- FTP ---------------------------------------------------------------------------

LISTINGS = {
    # A folder whose second line has no known shape: the name it ends with
    # is a guess.
    "/odd": "-rw-r--r-- 1 o g 3 Jan 01 2020 a.txt\r\nweird line my file.txt\r\n",
    # A name that would reach outside the folder.
    "/escape": "-rw-r--r-- 1 o g 3 Jan 01 2020 ../outside.txt\r\n",
    # Names no path can name beside one that can.
    "/names": (
        "-rw-r--r-- 1 o g 3 Jan 01 2020 a/b\r\n"
        "-rw-r--r-- 1 o g 3 Jan 01 2020 nul\0tail\r\n"
        "-rw-r--r-- 1 o g 3 Jan 01 2020 /abs\r\n"
        "-rw-r--r-- 1 o g 5 Jan 01 2020 plain.txt\r\n"
    ),
    # Unix, DOS and fallback lines side by side.
    "/mixed": (
        "total 3\r\n"
        "drwxr-xr-x 2 o g 4096 Mar 3 10:00 sub dir\r\n"
        "lrwxrwxrwx 1 o g 7 Mar 3 10:00 link -> target\r\n"
        "03-04-21  01:30PM       <DIR>          dosdir\r\n"
        "03-04-21  01:30PM            1,234,567 dos file.bin\r\n"
        "-rw-r--r--  1 o g 42 Dec 24  2019  lead.txt\r\n"
        ".\r\n"
        "drwx------ 2 o g 0 Jan 1 00:00 ..\r\n"
        "\r\n"
    ),
}


sessions_lock = threading.Lock()
sessions_made = 0
sessions_open = 0


class FtpSession:
    def __init__(self, conn):
        self.conn = conn
        self.number = None
        self.held = set()  # the paths this session stored, as renamed since
        self.renaming = None
        self.f = conn.makefile("rb")
        self.data_listener = None
        self.cwd = "/"

    def send(self, line):
        self.conn.sendall((line + "\r\n").encode())

    def open_passive(self, named_host):
        lst = socket.socket()
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        self.data_listener = lst
        port = lst.getsockname()[1]
        h = named_host.replace(".", ",")
        self.send("227 Entering Passive Mode (%s,%d,%d)" % (h, port // 256, port % 256))

    def accept_data(self):
        lst, self.data_listener = self.data_listener, None
        lst.settimeout(10)
        data, _ = lst.accept()
        lst.close()
        return data

    def run(self):
        if MODE == "ftp-silent":
            time.sleep(60)
            return
        if MODE == "ftp-endless-reply":
            self.conn.sendall(b"220 ")
            chunk = b"A" * 65536
            for _ in range(4096):
                self.conn.sendall(chunk)
            return
        self.send("220 scripted server")
        while True:
            raw = self.f.readline(65536)
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if self.number is None:
                global sessions_made
                with sessions_lock:
                    sessions_made += 1
                    self.number = sessions_made
            record({"ftp": "PASS ***" if cmd == "PASS" else line, "session": self.number})
            if cmd == "USER":
                self.send("331 password please")
            elif cmd == "PASS":
                self.send("230 logged in")
            elif cmd == "TYPE":
                self.send("504 no such type" if MODE == "ftp-refuse-type" else "200 type set")
            elif cmd == "PWD":
                self.send('257 "/" is the current folder')
            elif cmd == "PASV":
                self.open_passive("127.0.0.2" if MODE == "ftp-pasv-elsewhere" else "127.0.0.1")
            elif cmd == "SIZE":
                announced = MODE == "ftp-announced" and arg in ("/long.txt", "/exact.txt")
                self.send("213 5" if announced else "550 not a file")
            elif cmd == "CWD":
                self.cwd = arg
                self.send("250 here")
            elif cmd == "LIST":
                self.list(arg or self.cwd)
            elif cmd in ("RETR", "STOR"):
                if cmd == "STOR":
                    self.held.add(arg)
                self.transfer(cmd, arg)
            elif cmd == "RMD" and MODE == "ftp-refuse":
                self.send("550 folder busy")
            elif cmd in ("DELE", "RMD"):
                self.send("250 done")
            elif cmd == "RNFR":
                busy = MODE == "ftp-busy-aside" and arg not in self.held
                self.renaming = arg
                self.send("450 file in use" if busy else "350 go on")
            elif cmd == "RNTO":
                if MODE == "ftp-refuse":
                    self.send("553 not allowed")
                else:
                    if self.renaming in self.held:
                        self.held.discard(self.renaming)
                        self.held.add(arg)
                    self.send("250 renamed")
            elif cmd == "NOOP":
                self.send("200 still here")
            elif cmd == "QUIT":
                self.send("221 bye")
                return
            else:
                self.send("502 not here")

    def list(self, path):
        if MODE == "ftp-hang-list":
            time.sleep(60)
            return
        if MODE == "ftp-refuse" and path == "/bad":
            self.data_listener.close()
            self.data_listener = None
            self.send("550 cannot list")
            return
        data = self.accept_data()
        self.send("150 here it comes")
        if MODE == "ftp-endless-listing":
            chunk = b"x" * 65536
            try:
                for _ in range(4096):
                    data.sendall(chunk)
            except OSError:
                pass
            data.close()
            self.send("426 cut off")
            return
        text = LISTINGS.get(path, "-rw-r--r-- 1 o g 5 Jan 01 2020 hello.txt\r\n")
        data.sendall(text.encode())
        data.close()
        self.send("226 done")

    def transfer(self, cmd, path):
        data = self.accept_data()
        self.send("150 opening")
        if MODE == "ftp-stall-data":
            if cmd == "RETR":
                data.sendall(b"partial bytes")
            time.sleep(30)
            data.close()
            return
        if cmd == "RETR" and MODE == "ftp-announced" and path != "/exact.txt":
            endless = path == "/long.txt"
            piece = b"n" * 65536
            try:
                for _ in range(4096 if endless else 16):
                    data.sendall(piece)
            except OSError:
                data.close()
                self.send("426 cut off")
                return
        elif cmd == "RETR":
            data.sendall(b"hello")
        else:
            while data.recv(65536):
                pass
        data.close()
        full = MODE == "ftp-refuse" and cmd == "STOR" and path.startswith("/full/")
        self.send("451 disk full" if full else "226 done")


class FtpHandler(socketserver.BaseRequestHandler):
    def handle(self):
        global sessions_open
        with sessions_lock:
            crowded = MODE == "ftp-one-session" and sessions_open > 0
            if not crowded:
                sessions_open += 1
        if crowded:
            record({"ftp-refused": "421"})
            self.request.sendall(b"421 too many connections\r\n")
            return
        try:
            FtpSession(self.request).run()
        except OSError:
            pass
        finally:
            with sessions_lock:
                sessions_open -= 1


# ---- HTTP ----------------------------------------------------------------------------

MULTI_HEAD = '<?xml version="1.0" encoding="utf-8"?>\n'


def response(href, size=None, collection=False, modified=None):
    props = "<D:resourcetype>%s</D:resourcetype>" % ("<D:collection/>" if collection else "")
    if size is not None:
        props += "<D:getcontentlength>%s</D:getcontentlength>" % size
    if modified is not None:
        props += "<D:getlastmodified>%s</D:getlastmodified>" % modified
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, props))


def multistatus(body):
    return MULTI_HEAD + '<D:multistatus xmlns:D="DAV:">' + body + "</D:multistatus>"


HREFS = multistatus(
    response("/dav/", collection=True)
    + response("http://127.0.0.1:%d/dav/abs.txt" % PORT, size=10, modified="Sun, 06 Nov 1994 08:49:37 GMT")
    + response("/dav/with%20space%23%3F%25.txt", size="+7")
    + response("/dav/sub/", modified="Sunday, 06-Nov-94 08:49:37 GMT")
    + response("/dav/neg.txt", size="-5", modified="not a date")
    + response("/dav/empty.txt", size="", modified="Sun Nov  6 08:49:37 1994")
    + response("/dav/bad%zz%e4.txt", size="12x")
    + response("/dav/.hidden", size="1")
    + response("https://other.example/dav/elsewhere.txt", size="3")
    + response("/dav/.", collection=True)
    + response("/dav/sub/../", collection=True)
    + response("/dav/..", collection=True)
)

ENTITY = (
    '<?xml version="1.0"?>\n'
    '<!DOCTYPE multistatus [<!ENTITY e "expanded"><!ENTITY big "&e;&e;&e;&e;&e;&e;&e;&e;">]>\n'
    '<D:multistatus xmlns:D="DAV:">'
    + response("/dav/", collection=True)
    + "<D:response><D:href>/dav/&big;</D:href></D:response>"
    + "</D:multistatus>"
)


class DavHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record({
            "method": self.command,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        })
        if MODE == "dav-login" and not self.logged_in():
            self.reply(401, b"", {"WWW-Authenticate": 'Basic realm="scripted"'})
            return
        if MODE == "dav-redirect":
            self.reply(301, b"", {"Location": "/elsewhere/"})
            return
        if MODE == "dav-announced" and self.command == "GET":
            if self.path.endswith("/exact.txt"):
                self.reply(200, b"hello")
                return
            self.send_response(200)
            if self.path.endswith("/long.txt"):
                self.send_header("Content-Length", "5")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            endless = self.path.endswith("/long.txt")
            piece = b"n" * 65536
            try:
                for _ in range(4096 if endless else 16):
                    self.chunk(piece)
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
            self.close_connection = True
            return
        if MODE == "dav-endless":
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            start = MULTI_HEAD.encode() + b'<D:multistatus xmlns:D="DAV:"><D:response><D:href>/'
            try:
                self.chunk(start)
                piece = b"a" * 65536
                for _ in range(4096):
                    self.chunk(piece)
            except OSError:
                pass
            self.close_connection = True
            return
        if MODE == "dav-cut" and self.command == "PROPFIND":
            body = MULTI_HEAD + '<D:multistatus xmlns:D="DAV:">' + "".join(
                response("/dav/f%04d.txt" % i, size=i) for i in range(3000))
            if self.path.endswith("/whole"):
                self.reply(207, (body + "</D:multistatus>").encode())
                return
            data = body.encode()
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
            if self.path.endswith("/length"):
                self.send_header("Content-Length", str(len(data) + 4096))
                self.end_headers()
                self.wfile.write(data)
            else:
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(0, len(data), 8000):
                    self.chunk(data[i:i + 8000])
            self.wfile.flush()
            self.close_connection = True
            return
        if self.command != "PROPFIND":
            self.reply(204, b"")
            return
        if MODE in ("dav-record", "dav-login") and self.headers.get("Depth") == "0":
            self.reply(404, b"")  # nothing is there: renames and uploads go ahead
            return
        if MODE == "dav-entity":
            text = ENTITY
        elif MODE == "dav-external":
            secret = os.environ.get("TW_SCRIPTED_FILE", "/etc/hostname")
            text = ('<?xml version="1.0"?>\n<!DOCTYPE m [<!ENTITY x SYSTEM "file://%s">]>\n'
                    '<D:multistatus xmlns:D="DAV:"><D:response><D:href>/dav/&x;</D:href>'
                    "</D:response></D:multistatus>" % secret)
        elif MODE == "dav-malformed":
            text = multistatus(response("/dav/a.txt")).replace("</D:multistatus>", "</D:multi>")
        elif MODE == "dav-hrefs":
            text = HREFS
        else:
            text = multistatus("")
        self.reply(207, text.encode(), {"Content-Type": "application/xml; charset=utf-8"})

    def logged_in(self):
        with open(os.environ["TW_SCRIPTED_LOGIN"], encoding="utf-8") as f:
            want = f.read()
        given = self.headers.get("Authorization", "")
        if not given.startswith("Basic "):
            return False
        try:
            _, _, password = base64.b64decode(given[6:]).decode("utf-8").partition(":")
        except ValueError:
            return False
        return password == want

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    def reply(self, status, body, headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_PUT = do_DELETE = do_MOVE = do_PROPFIND = handle_any


class ThreadingTcp(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    open(LOG, "a").close()
    if MODE.startswith("ftp-"):
        server = ThreadingTcp(("127.0.0.1", PORT), FtpHandler)
    else:
        ThreadingHTTPServer.daemon_threads = True
        server = ThreadingHTTPServer(("127.0.0.1", PORT), DavHandler)
    # Bounded: a test server never outlives its test by long.
    threading.Timer(300, os._exit, args=(0,)).start()
    server.serve_forever()


main()
