# Folds every assigned BMP code point the way launcher matching must: wide and narrow forms
# to their compatibility decomposition, full case folding, canonical decomposition without
# non-spacing marks, NFC, then trimming of White_Space. Written against PyICU apart from the
# C++ code, so the two can be compared; prints "XXXX<TAB>hex of the UTF-8 result" per line.
import sys
import icu

NFKD = icu.Normalizer2.getNFKDInstance()
NFD = icu.Normalizer2.getNFDInstance()
NFC = icu.Normalizer2.getNFCInstance()
WIDTH = tuple(icu.Char.getPropertyValueEnum(icu.UProperty.DECOMPOSITION_TYPE, name)
              for name in ("Wide", "Narrow"))


def fold(text):
    widened = "".join(
        NFKD.normalize(ch)
        if icu.Char.getIntPropertyValue(ch, icu.UProperty.DECOMPOSITION_TYPE) in WIDTH
        else ch
        for ch in text)
    folded = str(icu.UnicodeString(widened).foldCase())
    kept = "".join(ch for ch in NFD.normalize(folded)
                   if icu.Char.charType(ch) != icu.UCharCategory.NON_SPACING_MARK)
    out = NFC.normalize(kept)
    start, end = 0, len(out)
    while start < end and icu.Char.isUWhiteSpace(out[start]):
        start += 1
    while end > start and icu.Char.isUWhiteSpace(out[end - 1]):
        end -= 1
    return out[start:end]


for cp in range(0x10000):
    if 0xD800 <= cp <= 0xDFFF or icu.Char.charType(cp) == icu.UCharCategory.UNASSIGNED:
        continue
    print("%04X\t%s" % (cp, fold(chr(cp)).encode("utf-8").hex()))
