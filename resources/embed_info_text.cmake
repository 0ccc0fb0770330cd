# Writes the information text as a C++ array for the native program, which
# has no resources of its own.
#   cmake -DINPUT=info.txt -DOUTPUT=info_text.cpp -P embed_info_text.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// Generated from the information text; do not edit.
extern const unsigned char InfoTextBytes[];
extern const unsigned InfoTextSize;
const unsigned char InfoTextBytes[] = {
    ${bytes}
};
const unsigned InfoTextSize = sizeof InfoTextBytes;
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
