# The Debian package. `cpack -G DEB` in the build tree packs exactly what `cmake --install`
# installs (the programs, the desktop entry, the icons, the AppStream metainfo) into /usr, plus
# the documents every Debian package carries: the copyright file, the changelog and manual pages.
# CPack only runs the install rules, so packing an existing build never compiles anything.

set(DAYLOOM_PACKAGE_MAINTAINER "Dayloom maintainers <maintainers@users.noreply.c-seed-8f79e9ba.example>"
    CACHE STRING "The Maintainer of the Debian package, also named in its changelog")
# The day this version was released; the changelog entry and the metainfo's release carry it.
set(DAYLOOM_RELEASE_DATE "Tue, 15 Dec 2026 12:00:00 +0000")

set(dayloom_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(dayloom_packaging_out ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${dayloom_packaging_out})

# Debian wants the changelog and manual pages compressed with `gzip -9n` (no name, no time
# stamp, so the same sources give the same bytes). They are made at configure time: configure_file
# makes CMake configure again whenever a template changes.
find_program(DAYLOOM_GZIP gzip REQUIRED)
function(dayloom_gzip_configured template output)
  configure_file(${template} ${dayloom_packaging_out}/${output} @ONLY)
  execute_process(COMMAND ${DAYLOOM_GZIP} -9 -n -c ${dayloom_packaging_out}/${output}
                  OUTPUT_FILE ${dayloom_packaging_out}/${output}.gz
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Could not compress ${output}: ${result}")
  endif()
endfunction()

# The version has no Debian revision, so this is a native package and its one changelog is
# changelog.gz (not changelog.Debian.gz).
dayloom_gzip_configured(${dayloom_packaging_dir}/changelog.in changelog)
dayloom_gzip_configured(${dayloom_packaging_dir}/dayloom.1.in dayloom.1)
dayloom_gzip_configured(${dayloom_packaging_dir}/dayloom-cli.1.in dayloom-cli.1)

# The documentation folder is named after the package, not after the project (GNUInstallDirs'
# DOCDIR would be share/doc/Dayloom).
set(dayloom_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/dayloom)
install(FILES ${dayloom_packaging_dir}/copyright ${dayloom_packaging_out}/changelog.gz
        DESTINATION ${dayloom_doc_dir})
install(FILES ${dayloom_packaging_out}/dayloom.1.gz ${dayloom_packaging_out}/dayloom-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dayloom)
set(CPACK_PACKAGE_VENDOR Dayloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DAYLOOM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo diary of your face, one picture a day")
# The long description; an empty line separates its paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
  "Dayloom lives in the system tray. Once a day it takes a selfie with the webcam,\n"
  "lined up on a translucent copy of the last photo, and keeps every photo with\n"
  "its date in an album folder of the user's Pictures.\n"
  "\n"
  "It shows the photos month by month with the current streak of consecutive\n"
  "days, and turns them into a time-lapse video in which every frame is moved,\n"
  "rotated and scaled so that the eyes stay in place. dayloom-cli lists and\n"
  "imports photos and exports the video from the command line.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# Packages are always laid out under /usr, whatever prefix a local install uses.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
if(CMAKE_OBJCOPY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/DayloomStripNotes.cmake.in
                 ${dayloom_packaging_out}/DayloomStripNotes.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${dayloom_packaging_out}/DayloomStripNotes.cmake)
endif()
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME dayloom)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DAYLOOM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link are found by dpkg-shlibdeps; these below are loaded at run time
# by name or path, where it cannot see them:
# - libdlib-data: the 68-point landmark model, read from /usr/share/dlib for eye alignment;
# - libqt6svg6: Qt's SVG icon engine and image plugin, which draw every icon of the windows and
#   the tray;
# - GStreamer plugins: Qt Multimedia's GStreamer back end (Qt 6.4's default on Linux) finds
#   webcams through the video4linux device provider and builds the preview and still capture
#   from videoconvert (base), v4l2src and jpegenc (good) and jifmux (bad); without any of them
#   no photo can be taken.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libdlib-data, libqt6svg6, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
# Not needed to run, but better with: native Wayland windows, the desktop's own widget style and
# dialogs on GTK desktops, and the WebP and TIFF photos an album may hold.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-gtk-platformtheme, qt6-image-formats-plugins")

# `package_source` packs the sources only, never a build tree or the repository's history.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/" "\\\\.deb$")

include(CPack)
