#!/usr/bin/env bash
# Creates a local certificate authority and a server certificate for the demo service, and a
# CA bundle made of the system bundle plus the local authority. Everything lands in
# demo/certs/ (not committed). Existing files are kept unless --force is given.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QUILLMARK_CERT_DIR:-$repo/demo/certs}"
system_bundle=/etc/ssl/certs/ca-certificates.crt

if [[ "${1:-}" == "--force" ]]; then
  rm -rf "$out"
fi
if [[ -s "$out/server.pem" && -s "$out/server.key" && -s "$out/bundle.pem" ]] &&
   openssl x509 -checkend 86400 -noout -in "$out/server.pem" >/dev/null 2>&1; then
  exit 0
fi

mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 825 \
  -subj "/CN=Quillmark demo local CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" 2>/dev/null

cat > "$tmp/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,DNS:sub.localhost,IP:127.0.0.1
EXT
openssl x509 -req -sha256 -days 397 -in "$tmp/server.csr" \
  -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
  -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null

if [[ -r "$system_bundle" ]]; then
  cat "$system_bundle" "$tmp/ca.pem" > "$tmp/bundle.pem"
else
  cp "$tmp/ca.pem" "$tmp/bundle.pem"
fi
chmod 600 "$tmp/ca.key" "$tmp/server.key"
cp "$tmp/ca.pem" "$tmp/ca.key" "$tmp/server.pem" "$tmp/server.key" "$tmp/bundle.pem" "$out/"
echo "demo certificates written to $out"
