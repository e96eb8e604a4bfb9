#!/usr/bin/env bash
# Makes the Debian package from this build tree in a scratch folder, as
# `cmake --build build --target package` does, and checks it: its name, its files, its
# dependencies, and what desktop-file-validate, appstreamcli and lintian say of it.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$(realpath "$1")
source_dir=$(realpath "$2")
app_id=app.oakharbor.Oakharbor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The build tree is up to date (the tests run after the build): no preinstall build.
if ! cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack"
fi
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb="$work/oakharbor_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb") among: $(ls "$work")"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

# Exactly these files, nothing of the build (no libraries, headers or tests).
expected="./usr/bin/oakharbor
./usr/bin/oakharbor-agent
./usr/bin/oakharbor-cli
./usr/share/applications/$app_id.desktop
./usr/share/doc/oakharbor/changelog.gz
./usr/share/doc/oakharbor/copyright
./usr/share/man/man1/oakharbor-agent.1.gz
./usr/share/man/man1/oakharbor-cli.1.gz
./usr/share/man/man1/oakharbor.1.gz
./usr/share/metainfo/$app_id.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
if [ "$actual" != "$(sort <<<"$expected")" ]; then
  diff <(sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "file list"
fi

# The libraries come from dpkg-shlibdeps; what Qt loads at run time is listed by hand and
# must cover every QML module the views import. Debian 13 names run-time libraries with a "t64"
# suffix (64-bit time), and dpkg-shlibdeps names them so there.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6webenginequick6 libqt6webenginecore6-bin libsodium23 libqt6keychain1; do
  grep -Eq "(^|, )$library(t64)?( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# The icons are SVG: the package of Qt's SVG image plugin must come along.
svg_plugin=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)/imageformats/libqsvg.so
svg_owner=$(dpkg -S "$svg_plugin" 2>/dev/null | cut -d: -f1) || fail "no package owns $svg_plugin"
grep -Eq "(^|, )$svg_owner( |,|$)" <<<"$depends" || fail "Depends lacks $svg_owner (the SVG image plugin)"
[ "$(dpkg-deb -f "$deb" Suggests)" = qbittorrent-nox ] || fail "Suggests: $(dpkg-deb -f "$deb" Suggests)"
qml_dir=$(qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)
scanner=$(qtpaths6 --query QT_INSTALL_LIBEXECS 2>/dev/null || echo /usr/lib/qt6/libexec)/qmlimportscanner
while read -r module_dir; do
  owner=$(dpkg -S "$module_dir/qmldir" 2>/dev/null | cut -d: -f1) || fail "no package owns $module_dir"
  grep -Eq "(^|, )$owner( |,|$)" <<<"$depends" || fail "Depends lacks $owner (QML $module_dir)"
done < <("$scanner" -rootPath "$source_dir/qml" -importPath "$qml_dir" 2>/dev/null |
  python3 -c 'import json, sys; print("\n".join(sorted({m["path"] for m in json.load(sys.stdin) if m.get("type") == "module" and m.get("path")})))')

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=oakharbor %u' "$work/root/usr/share/applications/$app_id.desktop" || fail "Exec line"
grep -qx 'MimeType=x-scheme-handler/velmora;' "$work/root/usr/share/applications/$app_id.desktop" || fail "MimeType line"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
# Warnings are shown; an error fails.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian"
echo "package checked"
