# An FTP server for the tests: pyftpdlib serving one folder to one login.
#   pyftpdlib_server.py HOST PORT ROOT USER   (password in $TW_PEER_PASSWORD)
# Passive data connections take ports the system picks.
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    host, port, root, user = sys.argv[1:5]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["TW_PEER_PASSWORD"], root, perm="elradfmwMT")
    handler = FTPHandler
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
