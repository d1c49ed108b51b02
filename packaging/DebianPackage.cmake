# The Debian package of both programs: `cpack -G DEB` in the build folder (scripts/package.sh
# builds it under /usr with Debian's hardening flags and checks it with lintian). Its
# dependencies are found from the binaries by dpkg-shlibdeps; what they load at run time without
# linking is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovel-pdf-merger)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tovel Software")
set(CPACK_PACKAGE_CONTACT "Tovel Software packaging team <packaging@tovel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "join PDF files into one, in a window or on the command line")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders the package makes are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tovel.example/pdf-merger/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its platform plugins at run time: without them the window cannot open. xdg-open opens
# the output's folder; DejaVu is the face a missing watermark font falls back to.
if(TOVEL_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
# The extended description; CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tovel Free PDF Merger joins PDF files into one, the pages in the order of
the list, optionally only some pages of each file. Files protected by a
password are opened with the password typed when adding them.
.
The merged file can get document information (title, subject, author,
keywords), a text or picture watermark on every page, and password
protection with RC4 or AES and print and copy permissions. Settings are
kept in profiles.
.
The package holds the desktop program (tovel-pdf-merger) and the command
line program (tovel-merge), which run the same merge job.")

include(CPack)
