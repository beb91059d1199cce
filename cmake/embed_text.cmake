# Turns a text file into a C++ source defining one std::string_view over its bytes, with
# every line ended by CRLF whatever the checkout uses.
#   cmake -DINPUT=<file> -DOUTPUT=<cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_text.cmake
file(READ "${INPUT}" hex HEX)
# Normalise line ends on the hex text: drop every CR, then put one before each LF.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1," pairs "${hex}")
string(REPLACE "0d," "" pairs "${pairs}")
string(REPLACE "0a," "0d,0a," pairs "${pairs}")
string(REGEX REPLACE "([0-9a-f][0-9a-f]),"  "'\\\\x\\1'," body "${pairs}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n  " body "${body}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; edit that file instead.\n"
"#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE} {\n\n"
"namespace {\n"
"constexpr char kBytes[] = {\n  ${body}'\\0'};\n"
"}  // namespace\n\n"
"const std::string_view ${SYMBOL}{kBytes, sizeof kBytes - 1};\n\n"
"}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
