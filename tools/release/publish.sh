#!/usr/bin/env bash
# Builds a signed release of zelnar-pro for the self-update: the archive, its minisign
# signature and the manifest "latest.json" the update endpoint serves.
#
#   tools/release/publish.sh --version 1.4.0 --binary build/zelnar-pro \
#       --base-url https://downloads.zelnar.example/downloads --out dist/1.4.0 \
#       [--notes "What changed"] [--legacy]
#
# Signing key (never committed, never passed on the command line):
#   ZELNAR_MINISIGN_KEY       path of the minisign secret key file (required)
#   ZELNAR_MINISIGN_PASSWORD  its password; unset = minisign asks on the terminal, or the key
#                             has no password
#   ZELNAR_MINISIGN_PUBKEY    optional public key file; when given, the new signature is
#                             checked against it before anything is written
#
# The manifest carries the signature file Base64-encoded as a whole (one line of text); the
# updater also accepts the plain file text.
set -euo pipefail

usage() {
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

version="" binary="" base_url="" out="" notes="" legacy=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="${2:-}"; shift 2 ;;
    --binary) binary="${2:-}"; shift 2 ;;
    --base-url) base_url="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    --legacy) legacy="-l"; shift ;;
    -h|--help) usage ;;
    *) echo "unknown argument: $1" >&2; usage ;;
  esac
done

[ -n "$version" ] && [ -n "$binary" ] && [ -n "$base_url" ] && [ -n "$out" ] || usage
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
[[ "$version" =~ $semver ]] || { echo "not a semantic version: $version" >&2; exit 2; }
[ -f "$binary" ] && [ -x "$binary" ] || { echo "not an executable file: $binary" >&2; exit 2; }
: "${ZELNAR_MINISIGN_KEY:?set ZELNAR_MINISIGN_KEY to the minisign secret key file}"
[ -f "$ZELNAR_MINISIGN_KEY" ] || { echo "no secret key file: $ZELNAR_MINISIGN_KEY" >&2; exit 2; }
command -v minisign >/dev/null || { echo "minisign is not installed (apt-get install minisign)" >&2; exit 2; }

case "$(uname -m)" in
  x86_64|amd64) arch=x86_64 ;;
  aarch64|arm64) arch=aarch64 ;;
  *) arch="$(uname -m)" ;;
esac
platform="linux-$arch"
name="zelnar-pro-$version-$platform.tar.gz"

mkdir -p "$out"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT

# The archive holds the executable alone at its top level, owned by nobody in particular.
install -m 0755 "$binary" "$staging/zelnar-pro"
tar --owner=0 --group=0 --numeric-owner --mtime="@$(date +%s)" \
  -C "$staging" -cf - zelnar-pro | gzip -n -9 > "$staging/$name"

trusted="zelnar-pro $version $platform timestamp:$(date +%s)"
sign() {
  minisign -S $legacy -s "$ZELNAR_MINISIGN_KEY" -m "$staging/$name" -x "$staging/$name.minisig" \
    -c "signature of zelnar-pro $version" -t "$trusted" >/dev/null
}
if [ -n "${ZELNAR_MINISIGN_PASSWORD+set}" ]; then
  printf '%s\n' "$ZELNAR_MINISIGN_PASSWORD" | sign
else
  sign
fi
if [ -n "${ZELNAR_MINISIGN_PUBKEY:-}" ]; then
  minisign -V -q -p "$ZELNAR_MINISIGN_PUBKEY" -m "$staging/$name" -x "$staging/$name.minisig"
fi

signature_b64="$(base64 -w0 "$staging/$name.minisig")"
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
url="${base_url%/}/$name"
jq -n --arg version "$version" --arg notes "$notes" --arg pub_date "$pub_date" \
  --arg platform "$platform" --arg url "$url" --arg signature "$signature_b64" \
  '{version: $version, notes: $notes, pub_date: $pub_date,
    platforms: {($platform): {url: $url, signature: $signature}}}' > "$staging/latest.json"

mv "$staging/$name" "$staging/$name.minisig" "$staging/latest.json" "$out/"
echo "$out/$name"
echo "$out/$name.minisig"
echo "$out/latest.json"
