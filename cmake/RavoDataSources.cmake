# What each generated resource folder is built from, for its notices.
#
#   ravo_data_sources(<folder>... [READS <path>...] [PACKAGES <name>[=<copyright file>]...]
#                     [COUNTED <report>] [BUILT <output>...])
#
# READS: files or folders the generator reads; the Debian packages that
#   installed them are found from dpkg's file lists when the notices are written.
# PACKAGES: sources named outright, for data no package's file list holds (made
#   by a package's install script, or fetched into the cache folder); a source
#   outside Debian gives its copyright file after "=".
# COUNTED: a report the generator writes, whose "counted<TAB>path<TAB>package"
#   lines name the packages it read.
# BUILT: the generator's outputs; the notices and each folder's
#   SOURCE-PACKAGES.txt are written after them.
#
# Every folder named gets SOURCE-PACKAGES.txt, and ThirdPartyNotices.txt each
# source's copyright file (tools/notices).
function(ravo_data_sources)
  cmake_parse_arguments(PARSE_ARGV 0 DATA "" "COUNTED" "READS;PACKAGES;BUILT")
  if(NOT DATA_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ravo_data_sources: no resource folder named")
  endif()
  set(arguments)
  set(depends ${DATA_BUILT})
  foreach(folder ${DATA_UNPARSED_ARGUMENTS})
    foreach(path ${DATA_READS})
      list(APPEND arguments --data-reads ${folder}=${path})
    endforeach()
    foreach(package ${DATA_PACKAGES})
      list(APPEND arguments --data ${folder}=${package})
      if(package MATCHES "=(.+)$")
        list(APPEND depends ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(DATA_COUNTED)
      list(APPEND arguments --data-counted ${folder}=${DATA_COUNTED})
      list(APPEND depends ${DATA_COUNTED})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY RAVO_DATA_ARGUMENTS ${arguments})
  set_property(GLOBAL APPEND PROPERTY RAVO_DATA_DEPENDS ${depends})
endfunction()
