# package.cmake -- the install layout of the chain and its packages (CPack):
# a Debian package on Linux (cpack -G DEB), a zip for Windows in the cross
# build (cpack -G ZIP).  Every program a CMakeLists.txt installs with
# install(TARGETS ... RUNTIME DESTINATION bin) joins both.  scripts/package.sh
# makes both packages.
set(CHAIN_PACKAGE_NAME scenery-chain)
set(CPACK_PACKAGE_NAME ${CHAIN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the authors of the scenery tool chain")
set(CPACK_PACKAGE_CONTACT "The scenery tool chain maintainers <maintainers@users.noreply.c-seed-1c0769f7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scenery builder from elevation models and aerial photographs")
set(CPACK_PACKAGE_DESCRIPTION "Command-line programs that turn USGS ASCII DEM files and an aerial
photograph of a piece of land into a scenery for a 3-D landscape renderer:
an elevation raster, a merged texture raster and a scenery parameter file.
scenejob writes and runs the batch job that fetches and converts the data;
relief, tint, warp, blend, mkscene and stitch are its steps; jobcmd, grab
and unpal stand in for the batch interpreter, the downloader and the GIF
converter.")
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The zip: bin\ with every program, the README and the notice as text
  # with CR LF line ends, the sample, and run-sample.bat beside them.
  set(text_dir ${CMAKE_BINARY_DIR}/package)
  foreach(text README NOTICE)
    set(source ${CMAKE_SOURCE_DIR}/${text})
    if(EXISTS ${source}.md)
      set(source ${source}.md)
    endif()
    file(READ ${source} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${text_dir}/${text}.txt "${content}")
    install(FILES ${text_dir}/${text}.txt DESTINATION .)
  endforeach()

  # run-sample.bat writes the settings from the sample's template, one echo
  # line per setting: the batch language's own characters escaped, the
  # template's fields made the script's variables.
  file(STRINGS ${CMAKE_SOURCE_DIR}/sample/scenejob.conf.in template)
  set(SETTINGS "")
  foreach(line IN LISTS template)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REPLACE "%" "%%" line "${line}")
    foreach(special "^" "&" "|" "<" ">")
      string(REPLACE "${special}" "^${special}" line "${line}")
    endforeach()
    string(REPLACE "@SAMPLE_URL@" "%url%" line "${line}")
    string(REPLACE "@SAMPLE_DIR@" "%sample%" line "${line}")
    string(REPLACE "@JOB_DIR@" "%job%" line "${line}")
    string(REPLACE "@VERBOSE_LEVEL@" "%verbose%" line "${line}")
    string(APPEND SETTINGS ">> scenejob.conf echo ${line}\n")
  endforeach()
  configure_file(${CMAKE_SOURCE_DIR}/windows/run-sample.bat.in ${text_dir}/run-sample.bat.lf @ONLY)
  file(READ ${text_dir}/run-sample.bat.lf content)
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${text_dir}/run-sample.bat "${content}")
  install(PROGRAMS ${text_dir}/run-sample.bat DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/NOTICE ${CMAKE_SOURCE_DIR}/sample/scenejob.conf.in)
  install(DIRECTORY sample/ DESTINATION sample PATTERN make_sample.sh EXCLUDE)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(doc_dir share/doc/${CHAIN_PACKAGE_NAME})
  install(FILES README.md DESTINATION ${doc_dir})
  install(FILES NOTICE DESTINATION ${doc_dir} RENAME copyright)
  install(DIRECTORY sample/ DESTINATION share/${CHAIN_PACKAGE_NAME}/sample PATTERN make_sample.sh EXCLUDE)

  # One manual page per program, made from the README at build time.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(man_dir ${CMAKE_BINARY_DIR}/man/man1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/pages.stamp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/manpages.py ${CMAKE_SOURCE_DIR}/README.md
            ${man_dir} ${PROJECT_VERSION}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/man/pages.stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/manpages.py
    COMMENT "Manual pages from README.md")
  add_custom_target(manpages ALL DEPENDS ${CMAKE_BINARY_DIR}/man/pages.stamp)
  install(DIRECTORY ${man_dir} DESTINATION share/man)

  # The Debian changelog, compressed without a time stamp.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/package/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/package/changelog)
  add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION ${doc_dir})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The batch job unpacks the DEM with gzip or unzip; the libraries come
  # from dpkg-shlibdeps.  gzip is an essential package, which Debian asks
  # to be named with a version when it is named at all.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "gzip (>= 1.6), unzip")
  # region runs its quadrangles through GNU parallel.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
