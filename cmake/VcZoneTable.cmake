# vc_zone_table(TARGET ZONEINFO): carries the compiled IANA zones of the build machine
# (ZONEINFO, e.g. /usr/share/zoneinfo) inside TARGET, for a system without its own zone
# database. Defines in C++:
#   struct vc::CarriedZone { const char* name; const char* begin; const char* end; };
#   extern const vc::CarriedZone vc::kCarriedZones[]; extern const std::size_t vc::kCarriedZoneCount;
# The files are included by the assembler (.incbin), sorted by name.
function(vc_zone_table target zoneinfo)
  file(GLOB_RECURSE files FOLLOW_SYMLINKS RELATIVE ${zoneinfo} LIST_DIRECTORIES false ${zoneinfo}/*)
  list(SORT files)
  set(assembly "")
  set(entries "")
  set(count 0)
  foreach(file ${files})
    # Only zone names: no "posix/" or "right/" copies, no tables, no TZif-less files.
    if(file MATCHES "^(posix|right)/" OR NOT file MATCHES "^[A-Za-z][A-Za-z0-9_+./-]*$")
      continue()
    endif()
    file(READ ${zoneinfo}/${file} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "545a6966")  # "TZif"
      continue()
    endif()
    string(APPEND assembly "vc_zone_${count}:\\n.incbin \\\"${zoneinfo}/${file}\\\"\\nvc_zone_${count}_end:\\n")
    string(APPEND entries "    {\"${file}\", vc_zone_${count}, vc_zone_${count}_end},\n")
    string(APPEND declarations "extern const char vc_zone_${count}[] asm(\"vc_zone_${count}\");\n")
    string(APPEND declarations "extern const char vc_zone_${count}_end[] asm(\"vc_zone_${count}_end\");\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "no compiled time zones in ${zoneinfo}: install tzdata")
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/carried_zones.cpp)
  file(WRITE ${out}.new "// Generated from ${zoneinfo}; do not edit.\n#include <cstddef>\n\n"
    "asm(\".section .rdata,\\\"dr\\\"\\n${assembly}.text\\n\");\n\n${declarations}\n"
    "namespace vc {\nstruct CarriedZone { const char* name; const char* begin; const char* end; };\n"
    "extern const CarriedZone kCarriedZones[] = {\n${entries}};\n"
    "extern const std::size_t kCarriedZoneCount = ${count};\n}  // namespace vc\n")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE ${out})
endfunction()
