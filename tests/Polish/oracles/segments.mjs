// Texts just below, at and above 12,000 user-perceived characters, built from flags, combining
// marks, CR LF pairs, Hangul syllables in jamo, conjuncts, skin-tone emoji and plain letters,
// counted by the JavaScript engine's own grapheme segmenter. Prints one JSON object per line:
// {"text", "count"}.
//
// The engine's segmenter slows down sharply on long strings, so a text is counted in chunks
// cut between pieces; that every piece is one cluster and that no two neighbouring pieces join
// into one is checked by the segmenter too, so the chunked count is the whole text's count.
const pieces = ["a", "\u{1F1EB}\u{1F1F7}", "e\u0301", "o\u0308\u0323", "\r\n", "\u1100\u1161\u11A8",
  " ", "\u00E9", "\u0915\u094D\u0937", "\u{1F44D}\u{1F3FD}", "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}"];
const segmenter = new Intl.Segmenter("en", { granularity: "grapheme" });
const count = (text) => [...segmenter.segment(text)].length;
for (const a of pieces) {
  if (count(a) !== 1) throw new Error(`piece ${JSON.stringify(a)} is not one cluster`);
  for (const b of pieces) {
    if (count(a + b) !== 2) throw new Error(`pieces ${JSON.stringify(a + b)} join`);
  }
}
let seed = 7;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
for (const target of [11999, 12000, 12001, 12002]) {
  for (let variant = 0; variant < 3; variant++) {
    const parts = [];
    for (let i = 0; i < target; i++) {
      parts.push(variant === 0 ? pieces[1] : variant === 1 ? pieces[2] : pieces[Math.floor(random() * pieces.length)]);
    }
    let total = 0;
    for (let i = 0; i < parts.length; i += 100) total += count(parts.slice(i, i + 100).join(""));
    console.log(JSON.stringify({ text: parts.join(""), count: total }));
  }
}
