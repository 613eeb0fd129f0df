include(GNUInstallDirs)

install(TARGETS tunelisk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where the program looks for it, relative to its own folder.
install(TARGETS tunelisk_editor LIBRARY DESTINATION ${tunelisk_module_dir})

# Debian wants pages and changelogs compressed at the highest level, without name or time
# stamp so that two builds give the same bytes. Compressed at install time, so that an install
# after building the program alone still finds them.
function(tunelisk_install_gzipped source destination)
    get_filename_component(name ${source} NAME)
    set(gzipped ${PROJECT_BINARY_DIR}/gzipped/${name}.gz)
    install(CODE "
        file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/gzipped\")
        execute_process(COMMAND gzip -9n -c \"${source}\" OUTPUT_FILE \"${gzipped}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR \"gzip -9n ${source} failed: \${status}\")
        endif()")
    install(FILES ${gzipped} DESTINATION ${destination})
endfunction()

tunelisk_install_gzipped(${PROJECT_SOURCE_DIR}/man/tunelisk.1 ${CMAKE_INSTALL_MANDIR}/man1)
tunelisk_install_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads completions on demand by command name, so the file is named after it.
install(FILES ${PROJECT_SOURCE_DIR}/completion/tunelisk
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunelisk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tunelisk developers")
set(CPACK_PACKAGE_CONTACT "Tunelisk developers <tunelisk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reports MP3 technical attributes and edits ID3 v1 tags")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tunelisk)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})  # where the program looks
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary on the Description line and indents these lines itself.
set(CPACK_PACKAGE_DESCRIPTION
    "Tunelisk prints the technical attributes of MPEG audio Layer III files
(bit rate, sampling frequency, playing time, frame counts) through
printf-like report formats, and reads, writes, edits and removes their
ID3 v1.0/1.1 tags from options or on a full-screen terminal form.")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)

# The real dependencies (libc6, and libncursesw6 with libtinfo6 for the editor module) are read
# from the program and the module, so they follow whatever they link; without dpkg-shlibdeps,
# fall back to a fixed list.
find_program(TUNELISK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TUNELISK_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libncursesw6 (>= 6), libtinfo6 (>= 6)")
endif()

include(CPack)
