# Turns the two halftone documents into a C++ source (run with cmake -P):
#   -DHT=<ht_tables.json> -DCONTONE=<contone_tables.json> -DOUT=<file.cpp> -DSUPPLIED=ON|OFF
# SUPPLIED=ON marks documents given to the build in place of the project's synthetic ones: they
# must carry the vendor's reference rows, or the build stops here.

function(row_of doc key index out)
  string(JSON n LENGTH "${doc}" ${key} ${index})
  set(values "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON v GET "${doc}" ${key} ${index} ${i})
    list(APPEND values ${v})
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

function(flat_of doc key indexes out)
  set(values "")
  foreach(i ${indexes})
    string(JSON v GET "${doc}" ${key} ${i})
    list(APPEND values ${v})
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

function(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "${CONTONE}: ${what} is [${got}], the vendor's reference row is [${want}]. "
      "Supplied halftone tables must match the reference rows; leave QUORVEX_HALFTONE_TABLES unset "
      "to build with the synthetic substitutes.")
  endif()
endfunction()

file(READ "${CONTONE}" contone)
if(SUPPLIED)
  row_of("${contone}" neutral 0 r)
  expect("neutral[0]" "${r}" "65280;4205;5096;3706")
  row_of("${contone}" neutral 254 r)
  expect("neutral[254]" "${r}" "0;49;42;42")
  row_of("${contone}" neutral 255 r)
  expect("neutral[255]" "${r}" "0;0;0;0")
  row_of("${contone}" neutral_whitecolor 0 r)
  expect("neutral_whitecolor[0]" "${r}" "65280;2771;3300;2237")
  flat_of("${contone}" white_only "0;1;2;3;253;254;255" r)
  expect("white_only (first four, last three)" "${r}" "0;32;64;101;57289;57990;0")
  flat_of("${contone}" white_color "0;1;253;254;255" r)
  expect("white_color (first two, last three)" "${r}" "21779;21779;57499;57990;0")
endif()

function(bytes_of path out)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
bytes_of("${HT}" ht_bytes)
bytes_of("${CONTONE}" contone_bytes)
if(SUPPLIED)
  set(supplied true)
else()
  set(supplied false)
endif()
file(WRITE "${OUT}.tmp" "// Generated from the halftone documents by embed_halftone_tables.cmake: do not edit. Each array\n// ends in one NUL that its view leaves out.
#include \"protocol/mat_dither.h\"

namespace quorvex::protocol {
namespace {
constexpr unsigned char ht_bytes[] = {${ht_bytes}0x00};
constexpr unsigned char contone_bytes[] = {${contone_bytes}0x00};
}  // namespace

std::string_view embedded_ht_tables_json() { return {reinterpret_cast<const char*>(ht_bytes), sizeof ht_bytes - 1}; }
std::string_view embedded_contone_tables_json() {
    return {reinterpret_cast<const char*>(contone_bytes), sizeof contone_bytes - 1};
}
bool embedded_tables_supplied() { return ${supplied}; }

}  // namespace quorvex::protocol
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
