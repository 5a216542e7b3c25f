# A scripted SFTP server (protocol version 3) on standard input and output,
# for replies real servers do not give. sshd runs it for a login in place
# of its own SFTP server (ForceCommand); it serves the folder ROOT as "/".
#   sftp_scripted.py MODE ROOT
# Modes:
#   plain        a well-behaved server
#   odd-names    every folder also lists names no path can name: "a/b",
#                "../up", "nul\0tail", "/abs", "", "." and ".."
#   write-stray  the third write of a file is answered with an id no
#                request has
#   write-late   write replies come late and in reverse order, eight at a
#                time (allowed: each still names its request)
#   write-fail   the fifth write of a file is refused ("disk full")
#   endless      a file's reads never end: past its size they return bytes
#                still (stat gives the size on disk)
import os
import select
import stat
import struct
import sys

MODE, ROOT = sys.argv[1], sys.argv[2]
IN = sys.stdin.buffer
OUT = sys.stdout.buffer

OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE = 0, 1, 2, 3, 4
ODD_NAMES = [b"a/b", b"../up", b"nul\0tail", b"/abs", b"", b".", b".."]


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = IN.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        v = struct.unpack(">I", self.data[self.at:self.at + 4])[0]
        self.at += 4
        return v

    def u64(self):
        v = struct.unpack(">Q", self.data[self.at:self.at + 8])[0]
        self.at += 8
        return v

    def str(self):
        n = self.u32()
        v = self.data[self.at:self.at + n]
        self.at += n
        return v


def s(b):
    return struct.pack(">I", len(b)) + b


def packet(kind, body):
    return struct.pack(">IB", len(body) + 1, kind) + body


def attrs(st):
    flags = 0x1 | 0x2 | 0x4 | 0x8
    return struct.pack(">IQIIIII", flags, st.st_size, st.st_uid, st.st_gid, st.st_mode,
                       int(st.st_atime), int(st.st_mtime))


def local(path):
    return os.path.join(ROOT, os.path.normpath(b"/" + path).lstrip(b"/").decode("utf-8", "surrogateescape"))


def status_of(err):
    if isinstance(err, FileNotFoundError):
        return NO_SUCH_FILE
    if isinstance(err, PermissionError):
        return PERMISSION_DENIED
    return FAILURE


class Server:
    def __init__(self):
        self.handles = {}
        self.next = 0
        self.held = []  # write replies kept back (write-late)
        self.writes = {}  # writes seen per handle

    def send(self, data):
        OUT.write(data)
        OUT.flush()

    def status(self, rid, code, text=b""):
        self.send(packet(101, struct.pack(">II", rid, code) + s(text) + s(b"")))

    def handle(self, value):
        self.next += 1
        h = b"h%d" % self.next
        self.handles[h] = value
        return h

    def flush_held(self):
        for data in reversed(self.held):
            self.send(data)
        self.held = []

    def run(self):
        while True:
            if self.held and not select.select([IN], [], [], 0.05)[0]:
                self.flush_held()
            length = struct.unpack(">I", read_exact(4))[0]
            body = read_exact(length)
            kind, r = body[0], Reader(body[1:])
            if kind == 1:  # INIT
                self.send(packet(2, struct.pack(">I", 3)))
                continue
            rid = r.u32()
            if kind != 6 and self.held:
                self.flush_held()
            try:
                self.dispatch(kind, rid, r)
            except OSError as e:
                self.status(rid, status_of(e), str(e).encode())

    def dispatch(self, kind, rid, r):
        if kind == 16:  # REALPATH
            p = os.path.normpath(b"/" + r.str())
            self.send(packet(104, struct.pack(">II", rid, 1) + s(p) + s(p) + struct.pack(">I", 0)))
        elif kind in (17, 7):  # STAT, LSTAT
            p = local(r.str())
            st = os.stat(p) if kind == 17 else os.lstat(p)
            self.send(packet(105, struct.pack(">I", rid) + attrs(st)))
        elif kind == 8:  # FSTAT
            fd = self.handles[r.str()][1]
            self.send(packet(105, struct.pack(">I", rid) + attrs(os.fstat(fd))))
        elif kind == 11:  # OPENDIR
            p = local(r.str())
            names = [n.encode("utf-8", "surrogateescape") for n in sorted(os.listdir(p))]
            rows = [(n, os.lstat(os.path.join(p, n.decode("utf-8", "surrogateescape")))) for n in names]
            if MODE == "odd-names":
                st = os.lstat(p)
                rows = [(n, st) for n in ODD_NAMES] + rows
            self.send(packet(102, struct.pack(">I", rid) + s(self.handle(["dir", rows]))))
        elif kind == 12:  # READDIR
            h = self.handles[r.str()]
            rows, h[1] = h[1], []
            if not rows:
                self.status(rid, EOF)
                return
            out = struct.pack(">II", rid, len(rows))
            for name, st in rows:
                out += s(name) + s(name) + attrs(st)
            self.send(packet(104, out))
        elif kind == 3:  # OPEN
            p, pflags = local(r.str()), r.u32()
            flags = os.O_RDWR if pflags & 3 == 3 else os.O_WRONLY if pflags & 2 else os.O_RDONLY
            flags |= (os.O_CREAT if pflags & 8 else 0) | (os.O_TRUNC if pflags & 0x10 else 0)
            flags |= os.O_EXCL if pflags & 0x20 else 0
            fd = os.open(p, flags, 0o644)
            self.send(packet(102, struct.pack(">I", rid) + s(self.handle(["file", fd]))))
        elif kind == 5:  # READ
            fd = self.handles[r.str()][1]
            offset, n = r.u64(), r.u32()
            data = os.pread(fd, n, offset)
            if MODE == "endless" and len(data) < n:
                data += b"x" * (n - len(data))
            if not data:
                self.status(rid, EOF)
            else:
                self.send(packet(103, struct.pack(">I", rid) + s(data)))
        elif kind == 6:  # WRITE
            h = r.str()
            offset, data = r.u64(), r.str()
            seen = self.writes[h] = self.writes.get(h, 0) + 1
            if MODE == "write-fail" and seen == 5:
                self.status(rid, FAILURE, b"disk full")
                return
            os.pwrite(self.handles[h][1], data, offset)
            reply = packet(101, struct.pack(">II", rid + 1000 if MODE == "write-stray" and seen == 3 else rid, OK)
                           + s(b"") + s(b""))
            if MODE == "write-late":
                self.held.append(reply)
                if len(self.held) == 8:
                    self.flush_held()
            else:
                self.send(reply)
        elif kind == 4:  # CLOSE
            h = self.handles.pop(r.str(), None)
            if h and h[0] == "file":
                os.close(h[1])
            self.status(rid, OK)
        elif kind == 13:  # REMOVE
            os.unlink(local(r.str()))
            self.status(rid, OK)
        elif kind == 15:  # RMDIR
            os.rmdir(local(r.str()))
            self.status(rid, OK)
        elif kind == 14:  # MKDIR
            os.mkdir(local(r.str()))
            self.status(rid, OK)
        elif kind == 18:  # RENAME
            old, new = local(r.str()), local(r.str())
            if os.path.lexists(new):
                self.status(rid, FAILURE, b"exists")
                return
            os.rename(old, new)
            self.status(rid, OK)
        else:
            self.status(rid, 8, b"unsupported")  # OP_UNSUPPORTED


Server().run()
