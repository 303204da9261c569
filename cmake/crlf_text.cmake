# Copies the text file IN to OUT with every line ending in CRLF, as
# Windows's own programs write text: cmake -DIN=... -DOUT=... -P crlf_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
