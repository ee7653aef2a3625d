#!/usr/bin/env bash
# Builds libbz2 for 64-bit Windows with mingw-w64 from Debian's bzip2 source
# package (there is no mingw package of it). The source comes through a
# private apt configuration with one deb-src line; the system's own sources
# are left alone. Usage: tools/build_bzip2_mingw.sh <work folder> <prefix>
# The prefix gets include/bzlib.h and lib/libbz2.a; put it into
# CMAKE_FIND_ROOT_PATH (NLIB_MINGW_PREFIX of cmake/mingw-w64.cmake).
set -euo pipefail
work=$(realpath -m "${1:?work folder}")
prefix=$(realpath -m "${2:?prefix}")
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar

if [ -f "$prefix/lib/libbz2.a" ] && [ -f "$prefix/include/bzlib.h" ]; then
    exit 0
fi

apt_dir=$work/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
. /etc/os-release
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian ${VERSION_CODENAME:-bookworm} main" \
    >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" -q update >/dev/null
src=$work/src
rm -rf "$src"
mkdir -p "$src"
(cd "$src" && apt-get "${apt_opts[@]}" -q source bzip2 >/dev/null)
dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name 'bzip2-*' | head -n 1)
[ -n "$dir" ] || { echo "bzip2 source not unpacked" >&2; exit 1; }

objs=()
for f in blocksort huffman crctable randtable compress decompress bzlib; do
    "$cc" -O2 -D_FILE_OFFSET_BITS=64 -c "$dir/$f.c" -o "$src/$f.o"
    objs+=("$src/$f.o")
done
mkdir -p "$prefix/lib" "$prefix/include"
rm -f "$prefix/lib/libbz2.a"
"$ar" rcs "$prefix/lib/libbz2.a" "${objs[@]}"
cp "$dir/bzlib.h" "$prefix/include/"
echo "libbz2 built into $prefix"
