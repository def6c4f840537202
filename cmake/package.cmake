# package.cmake -- the install layout of the chain and its packages (CPack):
# a Debian package on Linux (cpack -G DEB), a zip for Windows in the cross
# build (cpack -G ZIP).  scripts/package.sh makes both packages.
#
# Every program (chain_program, and chain_installed for the scripts) goes
# into one private folder, CHAIN_INSTALL_BINDIR (lib/scenery-chain/bin), where
# the batch job finds the chain's own relief, tint, warp, blend, mkscene,
# grab, unpal, gzip and unzip by the names it writes.  The commands a user
# types are links on bin/ into that folder, named so that no other Debian
# package has them: the chain's distinctive names as they are
# (CHAIN_PLAIN_COMMANDS), every other name with the "scenery-" prefix.  The
# stand-ins for the system around the job (CHAIN_STAND_INS) and the helpers
# only another program of the chain runs (CHAIN_HELPERS: region's reader of
# the settings) get no command.  The Windows zip keeps every program in its
# flat bin\.
set(CHAIN_PACKAGE_NAME scenery-chain)
set(CHAIN_COMMAND_PREFIX scenery-)
set(CHAIN_PLAIN_COMMANDS scenejob mkscene solvane quadjob)
set(CHAIN_STAND_INS jobcmd grab unpal gzip unzip)
set(CHAIN_HELPERS region-query)

set(CPACK_PACKAGE_NAME ${CHAIN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the authors of the scenery tool chain")
set(CPACK_PACKAGE_CONTACT "The scenery tool chain maintainers <maintainers@users.noreply.c-seed-1c0769f7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scenery builder from elevation models and aerial photographs")
set(CPACK_PACKAGE_DESCRIPTION "Command-line programs that turn USGS ASCII DEM files and an aerial
photograph of a piece of land into a scenery for a 3-D landscape renderer:
an elevation raster, a merged texture raster and a scenery parameter file.
scenejob writes and runs the batch job that fetches and converts the data;
scenery-relief, scenery-tint, scenery-warp, scenery-blend, mkscene and
scenery-stitch are its steps, scenery-preview draws a scenery and
scenery-region builds one of many quadrangles. scenery-sample runs the
bundled sample.")
set(CPACK_STRIP_FILES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The command a user types for a program of the private folder, in out_var;
# empty for a stand-in or a helper.
function(chain_command_name program out_var)
  if(program IN_LIST CHAIN_STAND_INS OR program IN_LIST CHAIN_HELPERS)
    set(command "")
  elseif(program IN_LIST CHAIN_PLAIN_COMMANDS OR program MATCHES "^${CHAIN_COMMAND_PREFIX}")
    set(command ${program})
  else()
    set(command ${CHAIN_COMMAND_PREFIX}${program})
  endif()
  set(${out_var} "${command}" PARENT_SCOPE)
endfunction()

# A text file with CR LF line ends, for the zip.
function(chain_crlf_text source destination)
  file(READ ${source} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${destination} "${content}")
endfunction()

if(WIN32)
  # The zip: bin\ with every program, README.txt (the Windows guide), the
  # notice and the licence, the sample and run-sample.bat, every text file
  # with CR LF line ends.
  set(text_dir ${CMAKE_BINARY_DIR}/package)
  chain_crlf_text(${CMAKE_SOURCE_DIR}/windows/README.txt ${text_dir}/README.txt)
  chain_crlf_text(${CMAKE_SOURCE_DIR}/NOTICE ${text_dir}/NOTICE.txt)
  chain_crlf_text(${CMAKE_SOURCE_DIR}/LICENSE ${text_dir}/LICENSE.txt)
  install(FILES ${text_dir}/README.txt ${text_dir}/NOTICE.txt ${text_dir}/LICENSE.txt DESTINATION .)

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
  chain_crlf_text(${text_dir}/run-sample.bat.lf ${text_dir}/run-sample.bat)
  install(PROGRAMS ${text_dir}/run-sample.bat DESTINATION .)

  # The sample's own text files get CR LF too; its data files stay as they are.
  file(GLOB sample_texts RELATIVE ${CMAKE_SOURCE_DIR}/sample
    ${CMAKE_SOURCE_DIR}/sample/*.md ${CMAKE_SOURCE_DIR}/sample/*.txt ${CMAKE_SOURCE_DIR}/sample/*.in
    ${CMAKE_SOURCE_DIR}/sample/NOTICE)
  foreach(text IN LISTS sample_texts)
    chain_crlf_text(${CMAKE_SOURCE_DIR}/sample/${text} ${text_dir}/sample/${text})
    install(FILES ${text_dir}/sample/${text} DESTINATION sample)
  endforeach()
  install(DIRECTORY sample/ DESTINATION sample
    PATTERN make_sample.sh EXCLUDE PATTERN scenery-sample.in EXCLUDE
    PATTERN *.md EXCLUDE PATTERN *.txt EXCLUDE PATTERN *.in EXCLUDE PATTERN NOTICE EXCLUDE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/windows/README.txt ${CMAKE_SOURCE_DIR}/NOTICE ${CMAKE_SOURCE_DIR}/LICENSE
    ${CMAKE_SOURCE_DIR}/sample/scenejob.conf.in ${CMAKE_SOURCE_DIR}/windows/run-sample.bat.in)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(doc_dir share/doc/${CHAIN_PACKAGE_NAME})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(package_dir ${CMAKE_BINARY_DIR}/package)

  # scenery-sample: the bundled sample run from the installed files, in the
  # private folder beside the programs it runs.
  configure_file(${CMAKE_SOURCE_DIR}/sample/scenery-sample.in ${CHAIN_BIN_DIR}/scenery-sample @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(PROGRAMS ${CHAIN_BIN_DIR}/scenery-sample DESTINATION ${CHAIN_INSTALL_BINDIR})
  chain_installed(scenery-sample)
  install(DIRECTORY sample/ DESTINATION share/${CHAIN_PACKAGE_NAME}/sample
    PATTERN make_sample.sh EXCLUDE PATTERN scenery-sample.in EXCLUDE)

  # The commands: bin/NAME, a relative link into the private folder, so
  # that the tree works wherever it is installed.
  get_property(installed GLOBAL PROPERTY CHAIN_INSTALLED_PROGRAMS)
  set(link_dir ${package_dir}/commands)
  file(REMOVE_RECURSE ${link_dir})
  file(MAKE_DIRECTORY ${link_dir})
  set(CHAIN_COMMANDS "")
  set(manpage_names "")
  foreach(program IN LISTS installed)
    chain_command_name(${program} command)
    if("${command}" STREQUAL "")
      continue()
    endif()
    file(CREATE_LINK ../${CHAIN_INSTALL_BINDIR}/${program} ${link_dir}/${command} SYMBOLIC)
    install(FILES ${link_dir}/${command} DESTINATION bin)
    list(APPEND CHAIN_COMMANDS ${command})
    list(APPEND manpage_names ${program}=${command})
  endforeach()

  # The documentation: the README compressed, as Debian asks of large
  # documents; the notice as the copyright file; the changelog compressed.
  # Both compressed without a time stamp, so the same sources give the same
  # package.  (The build's own gzip target only unpacks: the system's packs.)
  find_program(CHAIN_SYSTEM_GZIP gzip PATHS /usr/bin /bin NO_DEFAULT_PATH REQUIRED)
  configure_file(cmake/changelog.in ${package_dir}/changelog @ONLY)
  configure_file(README.md ${package_dir}/README.md COPYONLY)
  add_custom_command(OUTPUT ${package_dir}/changelog.gz ${package_dir}/README.md.gz
    COMMAND ${CHAIN_SYSTEM_GZIP} -9nf -k ${package_dir}/changelog ${package_dir}/README.md
    DEPENDS ${package_dir}/changelog ${package_dir}/README.md)
  add_custom_target(package_docs ALL DEPENDS ${package_dir}/changelog.gz ${package_dir}/README.md.gz)
  install(FILES ${package_dir}/README.md.gz ${package_dir}/changelog.gz DESTINATION ${doc_dir})
  install(FILES NOTICE DESTINATION ${doc_dir} RENAME copyright)
  # The lintian tags that are false alarms, each with its reason.
  install(FILES cmake/lintian-overrides DESTINATION share/lintian/overrides RENAME ${CHAIN_PACKAGE_NAME})

  # One manual page per command, made from the README at build time and
  # dated by the changelog's last entry; scenery-chain(7) describes the
  # installed layout and the stand-ins.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  add_custom_command(OUTPUT ${man_dir}/pages.stamp
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/manpages.py ${CMAKE_SOURCE_DIR}/README.md
            ${package_dir}/changelog ${man_dir} ${PROJECT_VERSION} ${manpage_names}
    COMMAND ${CMAKE_COMMAND} -E touch ${man_dir}/pages.stamp
    DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/manpages.py ${package_dir}/changelog
    COMMENT "Manual pages from README.md")
  add_custom_target(manpages ALL DEPENDS ${man_dir}/pages.stamp)
  install(DIRECTORY ${man_dir}/man1 ${man_dir}/man7 DESTINATION share/man)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The batch job's gzip and unzip are the chain's own (in the private
  # folder); the libraries come from dpkg-shlibdeps.
  # region runs quadrangles on other machines, and draws --bar, through GNU parallel.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "parallel")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
