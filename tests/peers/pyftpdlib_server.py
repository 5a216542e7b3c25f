# An FTP server for the tests: pyftpdlib serving one folder to one login.
#   pyftpdlib_server.py HOST PORT ROOT USER [glob]   (password in $TW_PEER_PASSWORD)
# Passive data connections take ports the system picks. With "glob", LIST
# reads its argument as pure-ftpd does: words split at blanks, those that
# begin with "-" options, the others patterns ("LIST /a b" lists what "/a"
# and "b" match, and "0 matches" when nothing does).
import glob
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler
from pyftpdlib.servers import FTPServer


class GlobbingHandler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if cmd != "LIST" or not arg or not self.authenticated:
            return super().pre_process_command(line, cmd, arg)
        self.logline("<- %s" % line)
        words = [w for w in arg.split() if not w.startswith("-")]
        if not words:
            return super().pre_process_command("LIST", cmd, "")
        lines = []
        for word in words:
            path = self.fs.ftp2fs(word)
            matches = sorted(glob.glob(path)) if glob.has_magic(word) else [path] * os.path.lexists(path)
            for m in matches:
                if not self.fs.validpath(m):
                    continue
                if self.fs.isdir(m):
                    lines += list(self.fs.format_list(m, sorted(self.fs.listdir(m))))
                else:
                    lines += list(self.fs.format_list(os.path.dirname(m), [os.path.basename(m)]))
        self.push_dtp_data(BufferedIteratorProducer(iter(lines)), isproducer=True, cmd="LIST")


def main():
    host, port, root, user = sys.argv[1:5]
    globbing = sys.argv[5:6] == ["glob"]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["TW_PEER_PASSWORD"], root, perm="elradfmwMT")
    handler = GlobbingHandler if globbing else FTPHandler
    handler.authorizer = authorizer
    handler.banner = "tarnwick test server"
    # Names go to and from the disk as their bytes, as on a server that
    # never decodes them (the default replaces bytes that are not UTF-8).
    handler.unicode_errors = "surrogateescape"
    # Tests try wrong passwords on purpose.
    handler.auth_failed_timeout = 0.05
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((host, int(port)), handler)
    server.max_cons = 512
    server.max_cons_per_ip = 0
    server.serve_forever()


main()
