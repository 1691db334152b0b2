# Writes the onboarding page with its fonts inlined as data: URLs, so the page
# stays one self-contained document that loads nothing from outside. The
# marker comment in its <style> becomes the @font-face rules; a font whose
# file is missing (web/node_modules not installed) is left out, and the page
# falls back to the system fonts.
#   cmake -DIN=page.html -DOUT=generated.html -DFONTSOURCE=web/node_modules/@fontsource -P inline_fonts.cmake

set(marker "/*@fonts@*/")
# family | weight | file under FONTSOURCE: the weights the page uses, latin subset.
set(fonts
  "Space Grotesk|400|space-grotesk/files/space-grotesk-latin-400-normal.woff2"
  "Space Grotesk|500|space-grotesk/files/space-grotesk-latin-500-normal.woff2"
  "Space Grotesk|600|space-grotesk/files/space-grotesk-latin-600-normal.woff2"
  "JetBrains Mono|400|jetbrains-mono/files/jetbrains-mono-latin-400-normal.woff2")

# CMake has no base64: map every 3 hex digits (12 bits) to 2 base64 digits.
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(hexdigits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
function(base64_of_file path result)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR tail "${n} % 6")
  math(EXPR whole "${n} - ${tail}")
  string(SUBSTRING "${hex}" 0 ${whole} body)
  string(SUBSTRING "${hex}" ${whole} -1 rest)
  set(padding "")
  if(tail EQUAL 2)
    set(rest "${rest}0")
    set(padding "==")
  elseif(tail EQUAL 4)
    set(rest "${rest}00")
    set(padding "=")
  endif()
  string(REGEX MATCHALL "..." chunks "${body}${rest}")
  set(out "")
  foreach(chunk IN LISTS chunks)
    if(NOT DEFINED "b64_${chunk}")
      math(EXPR v "0x${chunk}")
      math(EXPR hi "${v} >> 6")
      math(EXPR lo "${v} & 63")
      string(SUBSTRING "${alphabet}" ${hi} 1 a)
      string(SUBSTRING "${alphabet}" ${lo} 1 b)
      set("b64_${chunk}" "${a}${b}")
    endif()
    string(APPEND out "${b64_${chunk}}")
  endforeach()
  # The padded tail carries one base64 digit too many for a 2-byte remainder.
  if(tail EQUAL 4)
    string(LENGTH "${out}" len)
    math(EXPR len "${len} - 1")
    string(SUBSTRING "${out}" 0 ${len} out)
  endif()
  set(${result} "${out}${padding}" PARENT_SCOPE)
endfunction()

set(rules "")
foreach(entry IN LISTS fonts)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 family)
  list(GET parts 1 weight)
  list(GET parts 2 file)
  if(NOT EXISTS "${FONTSOURCE}/${file}")
    message(STATUS "onboarding page: ${FONTSOURCE}/${file} missing; the page uses the system font instead")
    continue()
  endif()
  base64_of_file("${FONTSOURCE}/${file}" data)
  string(APPEND rules "@font-face{font-family:\"${family}\";font-style:normal;font-weight:${weight};font-display:swap;"
                      "src:url(data:font/woff2;base64,${data}) format(\"woff2\")}\n")
endforeach()

file(READ "${IN}" page)
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN} has no ${marker} marker for the fonts")
endif()
string(REPLACE "${marker}" "${rules}" page "${page}")
file(WRITE "${OUT}" "${page}")
