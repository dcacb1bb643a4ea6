#!/usr/bin/env bash
# Builds the libraries of the Windows cross build from Debian's source packages
# with cmake/mingw-w64.cmake, into a prefix outside the source tree, and prints
# the prefix's path. Progress goes to standard error, one line per package.
#   prefix=$(scripts/windows-deps.sh)
#
# The prefix is ${QUARV_WINDEPS:-~/.cache/quarv/windeps-KEY}, where KEY
# hashes every version that goes in (sources, toolchain, this script), so it is
# reused for as long as none of them changes. Everything is static: the
# program links no DLL of ours.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$(cd "$here/.." && pwd)/cmake/mingw-w64.cmake
jobs=$(nproc)
triple=x86_64-w64-mingw32

# Debian source packages fetched with apt-get source. GoogleTest comes from the
# googletest package's /usr/src/googletest; nlohmann-json, fmt and stb are
# header-only and come from the Linux packages.
sources=(zlib libpng1.6 libjpeg-turbo pcre2 cpp-httplib freetype glfw3 imgui)
header_packages=(nlohmann-json3-dev libfmt-dev libstb-dev googletest)
toolchain_packages=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

say() { echo "windows-deps: $*" >&2; }
die() { say "$*"; exit 1; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs deb-src entries; add them, mirroring the machine's own
# entries for this release's main archive, when there are none. The security
# archive is left out: its sources are not served here (404).
ensure_deb_src() {
  apt-cache showsrc zlib >/dev/null 2>&1 && return 0
  local codename entries
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  entries=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v codename="$codename" '
    BEGIN { RS = ""; FS = "\n" }
    {
      out = ""; deb = 0; suite = 0
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) deb = 1; line = "Types: deb-src" }
        if (line ~ /^Suites:/) { n = split(line, w, /[ \t]+/); for (j = 2; j <= n; j++) if (w[j] == codename) suite = 1 }
        out = out line "\n"
      }
      if (deb && suite) printf "%s\n", out
    }')
  if [ -n "$entries" ]; then
    echo "$entries" | $sudo tee /etc/apt/sources.list.d/quarv-deb-src.sources >/dev/null
  else
    entries=$(sed -n -E "s/^deb([[:space:]].*[[:space:]]$codename[[:space:]].*)$/deb-src\1/p" \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
    [ -n "$entries" ] || die "no Debian $codename entry in /etc/apt to add a deb-src entry for"
    echo "$entries" | $sudo tee /etc/apt/sources.list.d/quarv-deb-src.list >/dev/null
  fi
  say "added deb-src entries for $codename"
  $sudo apt-get update -qq >/dev/null 2>&1 || die "apt-get update failed"
  apt-cache showsrc zlib >/dev/null 2>&1 || die "apt-get finds no source packages even with deb-src entries"
}

# "name=version" for every source package, as apt-get source would fetch it
# (the version as in the .dsc's name, without epoch).
source_pins() {
  apt-get source --print-uris --only-source "${sources[@]}" 2>/dev/null |
    awk '$2 ~ /\.dsc$/ { f = $2; sub(/\.dsc$/, "", f); n = index(f, "_"); print substr(f, 1, n - 1) "=" substr(f, n + 1) }'
}

dpkg_versions() {
  dpkg-query -W -f='${Package}=${Version}\n' "$@"
}

# The one file of package $1 whose path ends in $2.
package_file() {
  dpkg -L "$1" | grep -m1 -- "$2\$" || die "package $1 has no $2"
}

ensure_deb_src
mapfile -t pins < <(source_pins)
[ ${#pins[@]} -eq ${#sources[@]} ] || die "apt-get source knows only: ${pins[*]:-nothing} (wanted: ${sources[*]})"
versions=$(printf '%s\n' "${pins[@]}"; dpkg_versions "${header_packages[@]}" "${toolchain_packages[@]}")
key=$( (echo "$versions"; cat "$here/windows-deps.sh" "$toolchain") | sha256sum | cut -c1-16)
prefix=${QUARV_WINDEPS:-${XDG_CACHE_HOME:-${HOME:?HOME is not set}/.cache}/quarv/windeps-$key}
stamp=$prefix/.quarv-windeps

done_already() { [ "$(cat "$stamp" 2>/dev/null)" = "$key" ]; }
if done_already; then
  echo "$prefix"
  exit 0
fi

# One build at a time per prefix; a second caller waits and then reuses it.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if done_already; then
  echo "$prefix"
  exit 0
fi
# An unfinished or outdated prefix is built again from nothing, but a folder
# that is no prefix of ours is never emptied.
if [ -e "$prefix" ]; then
  [ -f "$stamp" ] || [ -z "$(ls -A "$prefix")" ] || die "$prefix is not a dependency prefix; not touching it"
  rm -rf "$prefix"
fi
mkdir -p "$prefix/include" "$prefix/lib"
echo unfinished >"$stamp"

work=$(mktemp -d "${TMPDIR:-/tmp}/quarv-windeps.XXXXXX")
trap 'rm -rf "$work"' EXIT

# step WHAT NAME COMMAND...: runs the command with its output in a log, which
# is shown when it fails.
step() {
  local what=$1 name=$2; shift 2
  local start=$SECONDS
  if "$@" >"$work/$name.log" 2>&1; then
    say "$what $name ($((SECONDS - start)) s)"
  else
    tail -n 40 "$work/$name.log" >&2
    trap - EXIT
    die "$name failed; its log is $work/$name.log"
  fi
}

srcdir() { ls -d "$work/$1"-*/; }

cmake_build() {  # cmake_build NAME SOURCE-DIR CMAKE-ARGS...
  local name=$1 src=$2; shift 2
  cmake -S "$src" -B "$work/build-$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUARV_WINDEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF "$@" &&
    cmake --build "$work/build-$name" -j "$jobs" &&
    cmake --install "$work/build-$name"
}

fetch() {
  (cd "$work" && apt-get source -qq --only-source "${sources[@]}")
}

# Debian's zlib source has no win32/ folder; its configure knows mingw too.
build_zlib() {
  local src
  src=$(srcdir zlib) && (cd "$src" && CHOST=$triple CC=$triple-gcc-posix ./configure --static --prefix="$prefix") &&
    make -C "$src" -j "$jobs" libz.a && make -C "$src" install
}

build_libpng() {
  cmake_build libpng "$(srcdir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
}

build_libjpeg_turbo() {
  cmake_build libjpeg-turbo "$(srcdir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON
}

build_pcre2() {
  cmake_build pcre2 "$(srcdir pcre2)" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_UNICODE=ON \
    -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
}

# Debian's libcpp-httplib-dev splits the library into a header and a shared
# object; the source package's single header needs neither.
build_cpp_httplib() {
  install -m644 "$(srcdir cpp-httplib)/httplib.h" "$prefix/include/"
}

# gtest_disable_pthreads: with posix threads found, GoogleTest would build its
# own mutexes on pthreads while our code, seeing a Windows target, uses the
# Win32 ones, and the two disagree about the layout of its classes.
build_googletest() {
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=ON
}

# FreeType for Dear ImGui's text, with only the prefix's zlib: the fonts we
# draw are plain OpenType. (Its own copy of zlib would clash with the prefix's
# in one program: some of its data is global.)
build_freetype() {
  cmake_build freetype "$(srcdir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_glfw3() {
  cmake_build glfw3 "$(srcdir glfw3)" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_BUILD_DOCS=OFF
}

# Dear ImGui laid out as Debian's libimgui-dev has it: the core with
# imgui_stdlib and imgui_freetype in libimgui.a (imgui.pc), the headers in
# include/imgui and include/imgui/backends, and the backends the program uses
# as sources (share/imgui/backends), which our build compiles. Like Debian's,
# the library leaves the choice of FreeType to the program (no
# IMGUI_ENABLE_FREETYPE); unlike Debian's, it keeps its own copies of
# stb_truetype and stb_rect_pack, which none of its headers shows.
build_imgui() {
  local src version backends="glfw opengl3 win32 dx11"
  src=$(srcdir imgui)
  version=$(sed -n -E 's/^#define IMGUI_VERSION +"([^"]+)".*/\1/p' "$src/imgui.h")
  [ -n "$version" ] || { echo "no IMGUI_VERSION in $src/imgui.h"; return 1; }
  cat >"$src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(imgui CXX)
find_package(Freetype REQUIRED)
add_library(imgui STATIC imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp
  imgui_widgets.cpp misc/cpp/imgui_stdlib.cpp misc/freetype/imgui_freetype.cpp)
target_include_directories(imgui PRIVATE . misc/cpp misc/freetype)
target_link_libraries(imgui PRIVATE Freetype::Freetype)
install(TARGETS imgui ARCHIVE DESTINATION lib)
file(GLOB headers *.h misc/cpp/*.h misc/freetype/*.h)
install(FILES \${headers} DESTINATION include/imgui)
install(FILES backends/imgui_impl_opengl3_loader.h DESTINATION include/imgui/backends)
foreach(backend $backends)
  install(FILES backends/imgui_impl_\${backend}.h DESTINATION include/imgui/backends)
  install(FILES backends/imgui_impl_\${backend}.cpp DESTINATION share/imgui/backends)
endforeach()
EOF
  cmake_build imgui "$src" && mkdir -p "$prefix/lib/pkgconfig" &&
    cat >"$prefix/lib/pkgconfig/imgui.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Dear ImGui with imgui_stdlib and imgui_freetype
Version: $version
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
EOF
}

# The header-only libraries, with CMake packages that offer only the headers:
# no Linux library can reach the cross build through them. (Debian's stb also
# has a compiled library; its headers hold the whole code all the same.)
build_headers() {
  cp -r /usr/include/nlohmann /usr/include/stb "$prefix/include/" &&
    mkdir -p "$prefix/share/cmake/nlohmann_json" "$prefix/lib/cmake/fmt" &&
    cp "$(dirname "$(package_file nlohmann-json3-dev /nlohmann_jsonConfig.cmake)")"/*.cmake \
      "$prefix/share/cmake/nlohmann_json/" &&
    cp -r /usr/include/fmt "$prefix/include/" &&
    cp "$(package_file libfmt-dev /fmt-config-version.cmake)" "$prefix/lib/cmake/fmt/" &&
    cat >"$prefix/lib/cmake/fmt/fmt-config.cmake" <<'EOF'
# fmt for the Windows cross build: header-only (fmt::fmt is the same target).
get_filename_component(_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET fmt::fmt-header-only)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_fmt_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1")
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_LINK_LIBRARIES fmt::fmt-header-only)
endif()
unset(_fmt_prefix)
EOF
}

step fetched sources fetch
step built zlib build_zlib
step built libpng build_libpng
step built libjpeg-turbo build_libjpeg_turbo
step built pcre2 build_pcre2
step built cpp-httplib build_cpp_httplib
step built googletest build_googletest
step copied headers build_headers
step built freetype build_freetype
step built glfw3 build_glfw3
step built imgui build_imgui
rm -rf "$prefix/share/doc" "$prefix/share/man" "$prefix/man" "$prefix/bin"
echo "$versions" >"$prefix/versions.txt"
echo "$key" >"$stamp"
echo "$prefix"
