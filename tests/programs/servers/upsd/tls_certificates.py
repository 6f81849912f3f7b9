"""Certificates for kestra-upsd's STARTTLS tests, made at test time by
tests/programs/servers/web/make_test_certs.sh (an authority, a server certificate for
localhost and 127.0.0.1, a client certificate it signed), and the NSS
databases that Debian's clients (built with NSS) read them from, made with
certutil and pk12util (libnss3-tools)."""
import os
import shutil
import subprocess

MAKE_CERTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "make_test_certs.sh")
# The name in the server certificate, which upsmon's CERTHOST line gives.
SERVER_NAME = "localhost"
# The nicknames of the certificates in a database, which CERTIDENT gives.
CLIENT_NICKNAME = "kestra-client"
SERVER_NICKNAME = "kestra-server"


def missing_tools():
    """Why the certificates or databases cannot be made here, or None."""
    for program in ("openssl", "certutil", "pk12util"):
        if shutil.which(program) is None:
            return f"{program} not installed (Debian openssl, libnss3-tools)"
    return None


class Authority:
    """A folder with an authority and the certificates it signed."""

    def __init__(self, folder):
        os.makedirs(folder)
        subprocess.run(["sh", MAKE_CERTS, folder], check=True, capture_output=True)
        self.folder = folder

    def file(self, name):
        return os.path.join(self.folder, name)

    def server_arguments(self):
        """kestra-upsd's options for its certificate and key."""
        return ["--tls-cert", self.file("server.crt"), "--tls-key", self.file("server.key")]


def nss_database(folder, trusted, holder=None, certificate="client"):
    """An NSS database in `folder` (no password) trusting the authority
    `trusted`, holding `holder`'s client (or server) certificate and key when
    given, as CLIENT_NICKNAME (or SERVER_NICKNAME)."""
    os.makedirs(folder)
    database = "sql:" + folder
    subprocess.run(["certutil", "-N", "-d", database, "--empty-password"], check=True, capture_output=True)
    subprocess.run(["certutil", "-A", "-d", database, "-n", "testca", "-t", "CT,C,C", "-i", trusted.file("ca.crt")],
                   check=True, capture_output=True)
    if holder:
        bundle = os.path.join(folder, "identity.p12")
        nickname = SERVER_NICKNAME if certificate == "server" else CLIENT_NICKNAME
        subprocess.run(["openssl", "pkcs12", "-export", "-in", holder.file(certificate + ".crt"), "-inkey",
                        holder.file(certificate + ".key"), "-name", nickname, "-passout", "pass:", "-out", bundle],
                       check=True, capture_output=True)
        subprocess.run(["pk12util", "-i", bundle, "-d", database, "-W", ""], check=True, capture_output=True)
    return folder
