"""Today's FTP clients at their defaults through the real gateway: passive mode (PASV, EPSV),
pipelined commands, accounts that hold '@', and data connections that go only where they
belong. Every test runs in a private network namespace of its own, with the FTP server on
127.0.0.2 and the clients on 127.0.0.1.
"""
import ftplib
import hashlib
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from gateway_process import GatewayProcess, configure, free_port

MIB = 1 << 20

FTP_SERVER = """
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("alice", "secret", sys.argv[1], perm="elradfmw")
authorizer.add_user("me@corp", "pw", sys.argv[1], perm="elr")
handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
server = ThreadedFTPServer(("127.0.0.2", 0), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.5)
"""


def ftp_server_python():
    """An interpreter with pyftpdlib: this one, or Debian's (python3-pyftpdlib)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import pyftpdlib.servers"], capture_output=True).returncode == 0:
            return python
    return None


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Control:
    """A raw control connection that reads whole replies (multi-line ones too)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.file = self.sock.makefile("rb")

    def reply(self):
        first = self.file.readline()
        lines = [first]
        if first[3:4] == b"-":
            while not (lines[-1][:3] == first[:3] and lines[-1][3:4] == b" "):
                lines.append(self.file.readline())
                if not lines[-1]:
                    break
        return b"".join(lines).decode()

    def send(self, text):
        self.sock.sendall(text.encode())

    def close(self):
        self.file.close()
        self.sock.close()


class FtpClientsTest(unittest.TestCase):
    def setUp(self):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=30)
        python = ftp_server_python()
        if python is None:
            self.skipTest("python3-pyftpdlib is not installed")
        self.home = tempfile.mkdtemp(prefix="ftp-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.big = os.urandom(20 * MIB)
        with open(os.path.join(self.home, "big.bin"), "wb") as f:
            f.write(self.big)
        with open(os.path.join(self.home, "small.txt"), "wb") as f:
            f.write(b"small file\r\n")
        self.server = subprocess.Popen([python, "-c", FTP_SERVER, self.home],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_server)
        self.server_port = int(self.server.stdout.readline())
        self.user = f"alice@127.0.0.2:{self.server_port}"
        self.port = free_port()
        self.gw = GatewayProcess()
        self.addCleanup(self.gw.close)
        configure(self.gw, active={"FTP": self.port})
        self.gw.start()
        self.work = tempfile.mkdtemp(prefix="ftp-client-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.upload = os.urandom(20 * MIB)
        self.upload_path = os.path.join(self.work, "up.bin")
        with open(self.upload_path, "wb") as f:
            f.write(self.upload)

    def stop_server(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()

    def uploaded(self, name):
        with open(os.path.join(self.home, name), "rb") as f:
            return sha(f.read())

    def run_tool(self, args):
        r = subprocess.run(args, capture_output=True, timeout=120,
                           env=dict(os.environ, HOME=self.work))
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r.stdout

    def test_curl(self):
        user = self.user.replace("@", "%40").replace(":", "%3A")
        base = f"ftp://{user}:secret@127.0.0.1:{self.port}/"
        listing = self.run_tool(["curl", "-sS", base])
        self.assertIn(b"big.bin", listing)
        got = self.run_tool(["curl", "-sS", base + "big.bin"])
        self.assertEqual(sha(got), sha(self.big))
        self.run_tool(["curl", "-sS", "-T", self.upload_path, base + "curl.bin"])
        self.assertEqual(self.uploaded("curl.bin"), sha(self.upload))

    def lftp(self, settings=""):
        target = os.path.join(self.work, "big.bin")
        script = (f"{settings}set net:max-retries 1; set net:timeout 20; "
                  f"open -u {self.user},secret -p {self.port} 127.0.0.1; "
                  f"cls -1; get big.bin -o {target}; put {self.upload_path} -o lftp.bin; bye")
        listing = self.run_tool(["lftp", "-c", script])
        self.assertIn(b"big.bin", listing)
        with open(target, "rb") as f:
            self.assertEqual(sha(f.read()), sha(self.big))
        self.assertEqual(self.uploaded("lftp.bin"), sha(self.upload))

    def test_lftp(self):
        self.lftp()

    def test_lftp_without_sync_mode(self):
        # Commands go out several to a packet; each must get its own answer, in order.
        self.lftp("set ftp:sync-mode off; ")

    def test_ftplib(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.port, timeout=60)
        ftp.login(self.user, "secret")
        self.assertIn("big.bin", ftp.nlst())
        got = io.BytesIO()
        ftp.retrbinary("RETR big.bin", got.write)
        self.assertEqual(sha(got.getvalue()), sha(self.big))
        ftp.storbinary("STOR ftplib.bin", io.BytesIO(self.upload))
        self.assertEqual(self.uploaded("ftplib.bin"), sha(self.upload))
        ftp.quit()

    def test_pipelined_commands_get_their_own_replies_in_order(self):
        c = Control(self.port)
        self.addCleanup(c.close)
        self.assertTrue(c.reply().startswith("220 Wayfarer"))
        c.send(f"USER {self.user}\r\nPASS secret\r\nPWD\r\nSYST\r\n")
        self.assertEqual([c.reply()[:3] for _ in range(4)], ["331", "230", "257", "215"])
        data = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(data.close)
        p = data.getsockname()[1]
        c.send(f"TYPE I\r\nPORT 127,0,0,1,{p >> 8},{p & 255}\r\nRETR small.txt\r\n")
        self.assertEqual(c.reply()[:3], "200")
        self.assertEqual(c.reply()[:3], "200")
        self.assertEqual(c.reply()[:1], "1")
        conn, _ = data.accept()
        with conn:
            self.assertEqual(conn.makefile("rb").read(), b"small file\r\n")
        self.assertEqual(c.reply()[:3], "226")

    def test_account_holding_at_and_pipelined_login(self):
        c = Control(self.port)
        self.addCleanup(c.close)
        c.reply()
        c.send(f"USER me@corp@127.0.0.2:{self.server_port}\r\nPASS pw\r\nPWD\r\n")
        self.assertEqual([c.reply()[:3] for _ in range(3)], ["331", "230", "257"])

    def test_port_to_a_third_address_is_refused(self):
        third = socket.create_server(("127.0.0.5", 0))
        self.addCleanup(third.close)
        third.settimeout(0.5)
        p = third.getsockname()[1]
        c = Control(self.port)
        self.addCleanup(c.close)
        c.reply()
        c.send(f"USER {self.user}\r\nPASS secret\r\n")
        c.reply(), c.reply()
        c.send(f"PORT 127,0,0,5,{p >> 8},{p & 255}\r\n")
        self.assertEqual(c.reply(), "500 Illegal PORT command.\r\n")
        c.send(f"EPRT |1|127.0.0.5|{p}|\r\n")
        self.assertEqual(c.reply(), "500 Illegal PORT command.\r\n")
        # The session goes on in step, and nothing was sent to the server for the refused PORT.
        c.send("NOOP\r\n")
        self.assertEqual(c.reply()[:3], "200")
        with self.assertRaises(socket.timeout):
            third.accept()

    def test_passive_listener_admits_only_the_client(self):
        c = Control(self.port)
        self.addCleanup(c.close)
        c.reply()
        c.send(f"USER {self.user}\r\nPASS secret\r\nPASV\r\n")
        c.reply(), c.reply()
        reply = c.reply()
        numbers = [int(n) for n in re.search(r"\((\d+(?:,\d+){5})\)", reply).group(1).split(",")]
        # The gateway offers the address the client reached it by, not the server's.
        self.assertEqual(numbers[:4], [127, 0, 0, 1], reply)
        data_port = numbers[4] * 256 + numbers[5]
        intruder = socket.socket()
        self.addCleanup(intruder.close)
        intruder.bind(("127.0.0.7", 0))
        intruder.connect(("127.0.0.1", data_port))
        data = socket.create_connection(("127.0.0.1", data_port), timeout=30)
        self.addCleanup(data.close)
        c.send("RETR small.txt\r\n")
        self.assertEqual(c.reply()[:1], "1")
        self.assertEqual(data.makefile("rb").read(), b"small file\r\n")
        self.assertEqual(c.reply()[:3], "226")
        intruder.settimeout(30)
        try:
            self.assertEqual(intruder.recv(100), b"")
        except ConnectionResetError:
            pass


if __name__ == "__main__":
    unittest.main()
