# Writes the bytes of INPUT as the definitions of GameCode_Image and
# GameCode_ImageLength into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from the game's data image; do not edit.\n"
  "#include \"game_code.h\"\n\n"
  "alignas(8) const uint8_t GameCode_Image[] = {\n${bytes}\n};\n"
  "const uint32_t GameCode_ImageLength = ${length};\n")
