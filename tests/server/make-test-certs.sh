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
subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:origin.test
EOF
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days 2 -extfile server.ext -out server.pem 2>/dev/null

printf 'subjectAltName=%s\n' DNS:elsewhere.invalid,IP:127.0.0.2 > variant.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days 2 -extfile variant.ext -out other-name.pem 2>/dev/null

# Valid from two days ago to yesterday. OpenSSL 3.5 refuses `-days -1`, and
# OpenSSL 3.0 has no `-not_after`: `openssl ca` takes both dates on either.
printf 'subjectAltName=IP:127.0.0.1\n' > variant.ext
cat > ca.cnf <<'EOF'
[ca]
default_ca = throwaway
[throwaway]
database = index.txt
serial = ca.serial
new_certs_dir = .
default_md = sha256
policy = anything
[anything]
commonName = supplied
EOF
: > index.txt
echo 01 > ca.serial
openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in server.csr \
  -startdate "$(date -u -d '2 days ago' +%Y%m%d%H%M%SZ)" \
  -enddate "$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)" \
  -extfile variant.ext -notext -out expired.pem 2>/dev/null
openssl x509 -req -in server.csr -key server.key -days 2 -extfile server.ext \
  -out self-signed.pem 2>/dev/null
rm -f server.csr server.ext variant.ext ca.srl ca.cnf ca.serial* index.txt* 01.pem
