# Libraries every build uses. The Windows cross build finds them in the
# prefix built by scripts/windows-deps.sh (CMAKE_FIND_ROOT_PATH).
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
if(WIN32)
  # The prefix has PCRE2 as a static library only: its header must not declare
  # the functions as DLL imports.
  set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
endif()
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# The window's toolkit: Dear ImGui over GLFW with OpenGL 3 (on Windows also
# over Win32 with Direct3D 11), its text rasterised by FreeType. The core is
# a library (Debian's libimgui.a, or the prefix's, built alike); the backends
# are sources that quarv_imgui compiles (window/CMakeLists.txt): Debian ships
# them as examples, the prefix in share/imgui/backends. (Debian's libimgui.a
# also holds a GLFW and an OpenGL 3 backend built from the same sources; ours
# come first on the link line, so those are never taken.)
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui>=1.86)
if(WIN32)
  # The prefix's FreeType is static and reads gzip-packed fonts with zlib.
  set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  set(QUARV_IMGUI_BACKENDS ${QUARV_WINDEPS}/share/imgui/backends)
else()
  set(QUARV_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)
endif()
if(NOT EXISTS ${QUARV_IMGUI_BACKENDS}/imgui_impl_glfw.cpp)
  message(FATAL_ERROR "Dear ImGui's backend sources are not in ${QUARV_IMGUI_BACKENDS}")
endif()

if(NOT WIN32)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  # The X11 desktop: capture (XShm, XRandR), input (XTest), the keyboard (XInput 2),
  # questions sent together (Xlib's XCB connection) and Tesseract for text.
  find_package(X11 REQUIRED COMPONENTS Xext Xi Xrandr Xtst X11_xcb)
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
  # Tesseract's image library: the recogniser hands it black-and-white pictures.
  pkg_check_modules(LEPTONICA REQUIRED IMPORTED_TARGET lept)
  find_package(OpenMP REQUIRED COMPONENTS CXX)
endif()

if(QUARV_TESTS)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian builds cpp-httplib as a library: its header then only declares,
  # and the library's defines must match ours (the request layout depends on them).
  pkg_check_modules(HTTPLIB_LIB IMPORTED_TARGET cpp-httplib)
  # stb_image (the tests' independent picture decoder) and
  # stb_truetype (text for the OCR tests); header-only, so the
  # build machine's copy serves the cross build too.
  find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()
if(QUARV_BENCH)
  find_package(benchmark REQUIRED)
endif()
