# The window's assets, compiled into quarv_window (window/src/shell/assets.h):
# Inter from Debian's fonts-inter, three Lucide icons fetched from npm by
# tools/fetch_icons.sh (never committed), and the logo and icon of windows/
# (tools/make_logo.sh). Included by window/CMakeLists.txt once its targets exist.
include(QuarvEmbed)

# The Linux package's fonts serve the cross build too.
foreach(weight Regular Medium)
  find_file(QUARV_INTER_${weight} Inter-${weight}.otf PATHS /usr/share/fonts/opentype/inter
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endforeach()

# The icons land in the build folder; the script keeps a cache outside the
# source tree, so a new build folder copies them instead of fetching again.
set(quarv_icons ${PROJECT_BINARY_DIR}/icons)
add_custom_command(
  OUTPUT ${quarv_icons}/bug.svg ${quarv_icons}/folder.svg ${quarv_icons}/x.svg
  COMMAND ${PROJECT_SOURCE_DIR}/tools/fetch_icons.sh ${quarv_icons}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/fetch_icons.sh
  COMMENT "Icons of lucide-static (tools/fetch_icons.sh)"
  VERBATIM)

quarv_embed_files(quarv_window assets
  inter_regular ${QUARV_INTER_Regular}
  inter_medium ${QUARV_INTER_Medium}
  bug_svg ${quarv_icons}/bug.svg
  folder_svg ${quarv_icons}/folder.svg
  x_svg ${quarv_icons}/x.svg
  logo_png ${PROJECT_SOURCE_DIR}/windows/quarv-icon.png
  icon_png ${PROJECT_SOURCE_DIR}/windows/quarv-icon-192.png)

# The program file's icon on Windows (also the one GLFW gives its windows
# when none is set: it looks for the name GLFW_ICON).
if(WIN32)
  target_sources(quarv PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/main/icon.rc)
endif()
