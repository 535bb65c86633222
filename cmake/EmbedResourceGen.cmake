# Writes a C++ source that registers the bytes of IN as the resource (TYPE, NAME).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp "#include \"platform/win/Resource.h\"\n\nnamespace\n{\nconst unsigned char kData[] = {\n${bytes}0};\nconst ResourceRegistry::Registrar kRegistrar(L\"${TYPE}\", L\"${NAME}\", kData, ${size});\n} // namespace\n")
file(RENAME ${OUT}.tmp ${OUT})
