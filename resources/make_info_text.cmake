# Writes the information text as the program carries it: the program's name,
# version and copyright, the mail address and the home page filled in, lines joined by CR LF, and no line end after the
# last line, whose final blank is the spare byte that the program leaves out
# when it shows the text. The bytes stay Windows-1252.
#   cmake -DINPUT=info.txt.in -DOUTPUT=info.txt -DMAIL=... -DHOME_PAGE=... \
#         -DNAME=... -DVERSION=... -DCOPYRIGHT=... -P make_info_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "@ORVIK_NAME@" "${NAME}" text "${text}")
string(REPLACE "@ORVIK_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "@ORVIK_COPYRIGHT@" "${COPYRIGHT}" text "${text}")
string(REPLACE "@ORVIK_MAIL@" "${MAIL}" text "${text}")
string(REPLACE "@ORVIK_HOME_PAGE@" "${HOME_PAGE}" text "${text}")
string(REGEX REPLACE "\n$" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
