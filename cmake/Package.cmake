# The Debian package: `cpack -G DEB` in a build folder writes tolvay_<version>_amd64.deb with the
# three programs in /usr/bin, the figure's pictures in /usr/share/tolvay, a desktop entry and the
# documentation. The libraries it needs are found by dpkg-shlibdeps (Debian's dpkg-dev).

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tolvay.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
file(GLOB package_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${package_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvay)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D viewer of a robot figure driven by motor commands")
set(CPACK_PACKAGE_DESCRIPTION "Tolvay shows a skinned robot figure that other programs drive with motor\n\
commands (motor 0 to 25, value 0 to 255) over X11, a virtual servo-board port or UDP.\n\
It also renders recordings of commands headless into pictures or videos, and\n\
reads, checks and converts SMD models (tolvay-smd). tolvay-send is the\n\
ready-made sender of commands.")
set(CPACK_PACKAGE_CONTACT "Tolvay developers")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tolvay_VERSION_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --video pipes frames to ffmpeg; without a display the viewer runs on xvfb-run.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb, xauth")
include(CPack)
