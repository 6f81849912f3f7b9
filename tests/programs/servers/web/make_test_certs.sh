#!/bin/sh
# Writes a test certificate authority and what it signs into FOLDER:
#   ca.crt                   the authority that signs the server and the client
#   server.crt, server.key   for localhost and 127.0.0.1
#   client.crt, client.key   a client certificate the authority signed
#   rogue.crt, rogue.key     a self-signed client certificate nobody trusts
# Exits 77 (skipped) where openssl is missing.
#   make_test_certs.sh FOLDER
set -e
command -v openssl >/dev/null || { echo "openssl not installed: skipped"; exit 77; }
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -subj /CN=kestra-test-ca -days 2 -out ca.crt
# signed NAME SUBJECT EXTENSION: NAME.crt signed by the authority.
signed() {
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  printf '%s\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
    -out "$1.crt" 2>/dev/null
  rm "$1.csr" "$1.ext"
}
signed server /CN=localhost "subjectAltName=DNS:localhost,IP:127.0.0.1
extendedKeyUsage=serverAuth"
signed client /CN=scraper "extendedKeyUsage=clientAuth"
key rogue.key
openssl req -x509 -new -key rogue.key -subj /CN=rogue -days 2 -out rogue.crt
