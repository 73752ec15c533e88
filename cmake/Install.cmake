# Installing the program as a Linux desktop application: `cmake --install build --prefix P` puts
# quorvex and quorvex-web in P/bin (each carries its front end; nothing of the build is read
# afterwards), the desktop entry, the icon at the theme's sizes and the AppStream file in
# P/share; `cpack -G DEB` (CPackConfig.cmake in the build folder) packs the same tree as a Debian
# package whose dependencies dpkg-shlibdeps reads from the linked libraries.
include(GNUInstallDirs)
# Installing and packing take what the build made and build nothing themselves (`cmake --install`
# never does; the package's staging install would otherwise run the whole build again first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The identity the window, the about panel and the updater use is the embedded configuration's;
# the files here take it from there, read out of the header, so that the two never disagree. A
# change of the header configures again, and a compile-time check (below) stops the build if the
# reading ever went wrong.
set(config_header ${PROJECT_SOURCE_DIR}/src/config/app_config.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${config_header})
file(READ ${config_header} config_text)
foreach(pair product_name=QUORVEX_APP_NAME version=QUORVEX_APP_VERSION bundle_identifier=QUORVEX_APP_ID
             package_name=QUORVEX_PACKAGE)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 constant)
  list(GET pair 1 variable)
  # A plain literal only: an escape would need decoding before it could go into these files.
  if(NOT config_text MATCHES "inline constexpr std::string_view ${constant} = \"([^\"\\\\]+)\";")
    message(FATAL_ERROR "src/config/app_config.h: config::${constant} is not a plain string literal")
  endif()
  set(${variable} ${CMAKE_MATCH_1})
endforeach()

# Where the maker publishes the program: the AppStream file's home page, with the README's
# pictures (docs/*.png) under "screenshots/" there.
set(QUORVEX_HOMEPAGE "https://quorvex.com" CACHE STRING "HTTPS home page of the program, for software centres")
if(NOT QUORVEX_HOMEPAGE MATCHES "^https://[^\"<>& ]+[^/]$")
  message(FATAL_ERROR "QUORVEX_HOMEPAGE must be an https address without a trailing slash")
endif()
set(QUORVEX_SCREENSHOTS ${QUORVEX_HOMEPAGE}/screenshots)
# The release's date: the build's, or SOURCE_DATE_EPOCH's for a reproducible package.
string(TIMESTAMP QUORVEX_RELEASE_DATE "%Y-%m-%d" UTC)

set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(staged ${PROJECT_BINARY_DIR}/packaging)

configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/identity_check.cpp.in ${staged}/identity_check.cpp @ONLY)
target_sources(quorvex-web PRIVATE ${staged}/identity_check.cpp)
target_link_libraries(quorvex-web PRIVATE quorvex_config)

install(TARGETS quorvex-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop program and what makes it a desktop application: a build without the shell installs
# quorvex-web alone.
if(QUORVEX_SHELL)
  configure_file(${packaging}/app.metainfo.xml.in ${staged}/${QUORVEX_APP_ID}.metainfo.xml @ONLY)

  # The icon, made from the program's own mark (the front end's brand-mark.svg) at the sizes
  # desktops look up, by librsvg's converter.
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  set(mark ${PROJECT_SOURCE_DIR}/frontend/public/brand-mark.svg)
  set(icon_sizes 16 22 24 32 48 64 128 256 512)
  set(icons)
  foreach(size ${icon_sizes})
    set(icon ${staged}/icons/hicolor/${size}x${size}/apps/${QUORVEX_APP_ID}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons/hicolor/${size}x${size}/apps
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio --format png --output ${icon} ${mark}
      DEPENDS ${mark} VERBATIM)
    list(APPEND icons ${icon})
  endforeach()
  add_custom_target(quorvex_icons ALL DEPENDS ${icons})

  install(TARGETS quorvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${staged}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${mark} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUORVEX_APP_ID}.svg)
  install(FILES ${staged}/${QUORVEX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The menu entry runs the installed program by its full path (an install under the home folder
  # need not be on the menu's PATH): the prefix is known only when installing, under the package's
  # staging folder too.
  install(CODE "
    set(QUORVEX_APP_NAME [[${QUORVEX_APP_NAME}]])
    set(QUORVEX_APP_ID [[${QUORVEX_APP_ID}]])
    set(QUORVEX_PACKAGE [[${QUORVEX_PACKAGE}]])
    set(QUORVEX_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvex\")
    set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${QUORVEX_APP_ID}.desktop\")
    message(STATUS \"Installing: \${entry}\")
    configure_file([[${packaging}/app.desktop.in]] \"\${entry}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
  ")
endif()

# The Debian package: its name and version are the configuration's, its dependencies those of the
# linked libraries (dpkg-shlibdeps, from dpkg-dev), its programs stripped of their line tables.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QUORVEX_PACKAGE})
set(CPACK_PACKAGE_VERSION ${QUORVEX_APP_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUORVEX_APP_NAME}: production for a print and craft shop")
set(CPACK_PACKAGE_DESCRIPTION "Design, prepare and send work to the shop's printers, cutters, lasers, 3D printers and embroidery machines, around a shop database of orders, customers, jobs and presets.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVEX_HOMEPAGE})
set(QUORVEX_PACKAGE_MAINTAINER "The ${QUORVEX_APP_NAME} makers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVEX_PACKAGE_MAINTAINER})
# Programs it runs rather than links, which shlibdeps cannot see: the browser and file manager
# opener, the CUPS tools, the network printer scan, the web view's cameras.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, cups-client, avahi-utils, gstreamer1.0-plugins-good, gstreamer1.0-pipewire")
# zstd: the whole package in 7 s here, where xz (a fifth smaller) took 31 s.
set(CPACK_DEBIAN_COMPRESSION_TYPE zstd)
include(CPack)
