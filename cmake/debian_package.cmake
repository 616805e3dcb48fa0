# A Debian package of the installed tree:
#   cmake --build build && (cd build && cpack -G DEB)
# makes build/tasmira_<version>_<arch>.deb. The libraries it links are
# found by dpkg-shlibdeps (package dpkg-dev); what it loads without linking
# is named here: the GStreamer plugins that play the sound through Qt
# Multimedia, the font that stands in for the window's own, and Qt's image
# format plugins, whose WebP reader loads WebP photos (libheif, which reads
# HEIC, is linked and found by dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME "tasmira")
set(CPACK_PACKAGE_VENDOR "The Tasmira developers")
set(CPACK_PACKAGE_CONTACT "The Tasmira developers <tasmira@example.org>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes photos small enough to send by e-mail")
set(CPACK_PACKAGE_DESCRIPTION
    "Tasmira reduces photos (JPEG, HEIC, PNG, WebP, BMP, GIF) to JPEG files\n\
640 pixels wide, or 480 pixels wide when upright, at quality 75 or 50, one\n\
at a time or a whole folder in one pass. Its interface is in French.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TASMIRA_WEB_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must not look for the private converter library in the
# system: it lies beside the program in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/converter")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-liberation, \
qt6-image-formats-plugins")
# Qt's Wayland platform, for a Wayland desktop that offers no X11 beside it;
# desktops that do run the program on X11.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")

# With no Debian revision of its own the package is "native", and Debian
# asks for its changelog as share/doc/tasmira/changelog.gz, in Debian's
# format, compressed by gzip -9n. One entry, for the version built, dated
# by SOURCE_DATE_EPOCH when set (a reproducible build), else at configure
# time.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${CMAKE_BINARY_DIR}/changelog"
     "tasmira (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Tasmira ${PROJECT_VERSION}.\n\n"
     " -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}\n")
execute_process(COMMAND gzip -9n --stdout "${CMAKE_BINARY_DIR}/changelog"
                OUTPUT_FILE "${CMAKE_BINARY_DIR}/changelog.gz" RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the package's changelog")
endif()
install(FILES "${CMAKE_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tasmira)

include(CPack)
