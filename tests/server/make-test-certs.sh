#!/bin/sh
# Makes a throwaway certificate authority and a server certificate it signs,
# for 127.0.0.1 and localhost, into DIR:
#   ca.pem          the authority's certificate, for the client to trust
#   server.pem      the server's certificate
#   server.key      the server's key (ca.key signs and is not needed after)
# and certificates a client must refuse, for the same key:
#   expired.pem     signed by the authority, for 127.0.0.1, but expired
#   other-name.pem  signed by the authority, for another name and address
#   self-signed.pem for 127.0.0.1, signed by nobody but itself
# Made fresh at test time, never stored in the repository.
set -eu
dir=${1:?usage: make-test-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 2 -subj "/CN=Tavrel test authority" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null

cat > server.ext <<'EOF'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EOF
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days 2 -extfile server.ext -out server.pem 2>/dev/null

sign_variant() {  # days subjectAltName output
  printf 'subjectAltName=%s\n' "$2" > variant.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -days "$1" -extfile variant.ext -out "$3" 2>/dev/null
}
sign_variant -1 IP:127.0.0.1 expired.pem
sign_variant 2 DNS:elsewhere.invalid,IP:127.0.0.2 other-name.pem
openssl x509 -req -in server.csr -key server.key -days 2 -extfile server.ext \
  -out self-signed.pem 2>/dev/null
rm -f server.csr server.ext variant.ext ca.srl
