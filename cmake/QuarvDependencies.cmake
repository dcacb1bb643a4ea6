# Libraries every build uses. The Windows cross build finds them in the
# prefix built by scripts/windows-deps.sh (CMAKE_FIND_ROOT_PATH).
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(NOT WIN32)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  # The X11 desktop: capture (XShm, XRandR), input (XTest) and Tesseract for text.
  find_package(X11 REQUIRED COMPONENTS Xext Xrandr Xtst)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
endif()

if(QUARV_TESTS)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # stb_truetype draws text for the OCR tests.
  find_path(STB_INCLUDE_DIR stb/stb_truetype.h REQUIRED)
endif()
if(QUARV_BENCH)
  find_package(benchmark REQUIRED)
endif()
