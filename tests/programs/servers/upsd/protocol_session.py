"""One client connection to a server of the UPS network protocol, with the
standard library's socket and ssl only: send lines, read replies, STARTTLS."""
import socket
import ssl


class Session:
    """A connection whose exchanges end with a sentinel: LIST ENUM of the
    unit `ups` with a variable name in a case no request uses, whose reply
    (empty, and echoing the name as written) no other request gets."""

    def __init__(self, port, ups, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=5)
        query = f"LIST ENUM {ups} uPs.sTaTuS"
        self.sentinel_request = f"{query}\n".encode()
        self.sentinel_reply = f"BEGIN {query}\nEND {query}\n".encode()

    def close(self):
        self.sock.close()

    def starttls(self, authority):
        """STARTTLS, then TLS with the server's certificate checked against
        the PEM file `authority`; the server's answer to STARTTLS."""
        self.sock.sendall(b"STARTTLS\n")
        answer = b""
        while not answer.endswith(b"\n"):  # a byte at a time: nothing of the handshake is read
            byte = self.sock.recv(1)
            if not byte:
                return answer + b"<closed>"
            answer += byte
        if answer == b"OK STARTTLS\n":
            context = ssl.create_default_context(cafile=authority)
            self.sock = context.wrap_socket(self.sock, server_hostname="localhost")
        return answer

    def exchange(self, request, quiet=0.5):
        """Sends `request` (bytes) then the sentinel; returns what came back
        before the sentinel's reply. When that does not come (the request
        left a quote open, say), whatever arrived before `quiet` seconds of
        silence, with "<no sentinel>" appended, or "<closed>" when the server
        closed the connection."""
        try:
            self.sock.sendall(request + self.sentinel_request)
        except BrokenPipeError:
            return b"<closed>"
        received = b""
        self.sock.settimeout(quiet)
        try:
            while not received.endswith(self.sentinel_reply):
                chunk = self.sock.recv(65536)
                if not chunk:
                    return received + b"<closed>"
                received += chunk
        except socket.timeout:
            return received + b"<no sentinel>"
        except ConnectionResetError:
            return received + b"<closed>"
        finally:
            self.sock.settimeout(5)
        return received[: -len(self.sentinel_reply)]

    def ask(self, line):
        """One command line (str), its reply lines as str."""
        return self.exchange(line.encode() + b"\n").decode(errors="replace")
