# Installing and packaging: trhost in bin/, the plug-in in a folder of its own
# under lib/ (where trhost looks for it when it is not beside it), the
# interface headers for other hosts, and trhost's manual page.
#   cmake --install build --prefix P
#   (cd build && cpack -G DEB)

include(GNUInstallDirs)

set(TRWRITER_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/trwriter)
# The plug-in folder as trhost finds it from its own folder.
file(RELATIVE_PATH TRHOST_PLUGIN_SUBDIR
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TRWRITER_PLUGIN_INSTALL_DIR})
target_compile_definitions(trhost_core PRIVATE TRHOST_PLUGIN_SUBDIR="${TRHOST_PLUGIN_SUBDIR}")

# trhost and the plug-in link our own code statically and only system
# libraries dynamically: installed, they need no run path at all.
set_target_properties(trhost trwriter PROPERTIES INSTALL_RPATH "")

install(TARGETS trhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS trwriter LIBRARY DESTINATION ${TRWRITER_PLUGIN_INSTALL_DIR})
install(FILES abi/VXEffect.h abi/EditorMessages.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trwriter)
install(FILES man/trhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME trwriter)
set(CPACK_PACKAGE_VENDOR "TRWriter developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "multichannel recorder, waveform navigator and spectrum analyser plug-in")
set(CPACK_PACKAGE_DESCRIPTION
    "TRWriter is an audio plug-in (libtrwriter.so) that records every input pin into \
one interleaved WAV or headerless sample file with a peak companion file, shows the \
file as one waveform strip per channel, and analyses spectra at the cursor or over a \
selection. trhost, the host that comes with it, loads the plug-in, feeds it audio, \
shows its editor and inspects sample files (trhost info, trhost spectrum).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "TRWriter developers <trwriter@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's library dependencies, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The faces the editor's drawing asks for (Arial, Palatino), by metric twins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, fonts-urw-base35")
include(CPack)
