#!/bin/sh
# Makes a throwaway CA and a server certificate for localhost / 127.0.0.1 signed by it:
#   make-test-tls.sh DIR  →  DIR/ca.pem, DIR/localhost.pem, DIR/localhost-key.pem
# The CA's own key is deleted once the server certificate is signed, so nothing else can
# ever be signed with it. For tests only: the automation build and the updater tests trust ca.pem.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
work=$(mktemp -d "./.tls.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
  -keyout "$work/ca-key.pem" -out "$work/ca.pem" -subj "/CN=Brassmoor test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$work/localhost-key.pem" -out "$work/localhost.csr" -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
  > "$work/leaf.ext"
openssl x509 -req -in "$work/localhost.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" -CAcreateserial \
  -days 3650 -extfile "$work/leaf.ext" -out "$work/localhost.pem" 2>/dev/null
chmod 600 "$work/localhost-key.pem"
mv "$work/ca.pem" "$work/localhost.pem" "$work/localhost-key.pem" .
