# Serves a folder on 127.0.0.1 for the update tests and prints its port.
# An archive "X.tar.gz" beside a file "X.tar.gz.hold" is sent in two
# halves, the second once the hold file is gone, so a test can watch a
# download in progress.
#   feed_server.py DIR
import functools
import http.server
import os
import sys
import time

HOLD_LIMIT_S = 60


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.translate_path(self.path)
        hold = path + ".hold"
        if not (path.endswith(".tar.gz") and os.path.isfile(path) and os.path.exists(hold)):
            return super().do_GET()
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/gzip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        half = len(data) // 2
        self.wfile.write(data[:half])
        self.wfile.flush()
        deadline = time.monotonic() + HOLD_LIMIT_S
        while os.path.exists(hold) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.wfile.write(data[half:])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("serving", server.server_address[1], flush=True)
server.serve_forever()
