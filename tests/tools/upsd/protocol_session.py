"""One client connection to a server of the UPS network protocol, with the
standard library's socket only: send lines, read replies."""
import socket

# The reply that closes every exchange: NETVER's, the same on every server
# that speaks this version of the protocol.
SENTINEL_REQUEST = b"NETVER\n"
SENTINEL_REPLY = b"1.3\n"


class Session:
    def __init__(self, port, host="127.0.0.1", source=None):
        self.sock = socket.create_connection((host, port), timeout=5,
                                             source_address=(source, 0) if source else None)

    def close(self):
        self.sock.close()

    def exchange(self, request, quiet=0.5):
        """Sends `request` (bytes) then NETVER; returns what came back before
        NETVER's reply. When the sentinel does not come (the request left a
        quote open, say), whatever arrived before `quiet` seconds of silence,
        with "<no sentinel>" appended."""
        self.sock.sendall(request + SENTINEL_REQUEST)
        received = b""
        self.sock.settimeout(quiet)
        try:
            while not received.endswith(SENTINEL_REPLY):
                chunk = self.sock.recv(65536)
                if not chunk:
                    return received + b"<closed>"
                received += chunk
        except (socket.timeout, ConnectionResetError):
            return received + b"<no sentinel>"
        finally:
            self.sock.settimeout(5)
        return received[: -len(SENTINEL_REPLY)]

    def ask(self, line):
        """One command line (str), its reply lines as str."""
        return self.exchange(line.encode() + b"\n").decode(errors="replace")

