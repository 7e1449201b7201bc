#!/usr/bin/env bash
# Packs the build as scripts/package does (CPack, DEB) into a folder of its
# own and checks it as Debian's tools do: lintian finds no error and no
# warning, every program has a manual page, the desktop entry and the
# AppStream data validate without a remark. Exit 77 (skipped) when a tool is
# missing.
#   test_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
fail() { echo "test_package: $*" >&2; exit 1; }
for tool in cpack dpkg-deb lintian appstreamcli desktop-file-validate help2man; do
  command -v "$tool" >/dev/null || { echo "test_package: skipped: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$(desktop-file-validate "$src/packaging/vantorel.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"

# --no-net: nothing leaves the machine (the screenshot's address is not
# fetched).
metainfo="$src/packaging/io.github.vantorel.vantorel.metainfo.xml"
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || fail "appstreamcli: $out"
! grep -qE '^[IPWE]:' <<<"$out" || fail "appstreamcli validate --pedantic has remarks: $out"

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.out" 2>&1) || fail "cpack failed: $(cat "$work/cpack.out")"
deb=$(ls "$work"/vantorel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no package"

contents=$(dpkg-deb -c "$deb")
for page in vantorel bobsim vantorel-report; do
  grep -q "./usr/share/man/man1/$page.1.gz" <<<"$contents" || fail "no manual page for $page"
done
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
man1="$work/root/usr/share/man/man1"
gunzip -c "$man1/vantorel.1.gz" | grep -q -- 'headless' || fail "vantorel's manual page does not list --headless"
gunzip -c "$man1/bobsim.1.gz" | grep -q -- 'earth' || fail "bobsim's manual page does not list its options"
gunzip -c "$man1/vantorel-report.1.gz" | grep -q -- 'latitude' || fail "vantorel-report's manual page does not list its options"
[ -s "$work/root/usr/share/doc/vantorel/copyright" ] || fail "no copyright file"
[ -s "$work/root/usr/share/doc/vantorel/changelog.gz" ] || fail "no changelog"
[ -s "$work/root/usr/share/metainfo/io.github.vantorel.vantorel.metainfo.xml" ] || fail "no AppStream data"

# Every tag at error or warning level fails; information and pedantic tags
# are shown.
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.out" 2>&1 || {
  cat "$work/lintian.out" >&2
  fail "lintian reports errors or warnings"
}
! grep -qE '^[EW]: ' "$work/lintian.out" || fail "lintian: $(cat "$work/lintian.out")"
echo "test_package: $(basename "$deb"): lintian clean ($(grep -c '^[IPX]: ' "$work/lintian.out" || true) informational tags), three manual pages, desktop entry and AppStream valid"
cat "$work/lintian.out"
