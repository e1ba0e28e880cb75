// Expected cuts of generated texts at 4,000, 80 and 60 user-perceived characters, from the
// grapheme segmenter of the JavaScript engine's own ICU. Prints one JSON object per line:
// {"text", "count", "cuts": {"4000", "80", "60"}}. The texts avoid digits and "@", so the
// redactor finds nothing in them, and they avoid Indic conjuncts, whose breaking rules
// changed between Unicode versions.
const pieces = [
  "a", "b", "Z", " ", "é", "e\u0301", "o\u0308\u0304", "ñ", "ß", "Ω", "ж", "中", "文",
  "\r\n", "\n", "\t", "👍", "👍🏽", "👨‍👩‍👧", "🇫🇷", "🇯🇵", "🏳️‍🌈", "각", "\u1100\u1161\u11A8",
  "\u0915", "\u093F", "\u200D", "\uFE0F", "!", "-", "."
];
let seed = Number(process.argv[2] ?? 19);
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const segmenter = new Intl.Segmenter("und", { granularity: "grapheme" });
const segments = (text) => {
  const out = [];
  for (const s of segmenter.segment(text)) out.push(s.segment);
  return out;
};
const lengths = [0, 1, 59, 60, 61, 79, 80, 81, 120];
const targets = [3999, 4000, 4001, 4500];
for (let i = 0; i < 90; i++) targets.push(lengths[i % lengths.length] + Math.floor(random() * 3));
for (const target of targets) {
  let long = "x";
  for (let k = 0; k < target * 1.5 + 4; k++) long += pieces[Math.floor(random() * pieces.length)];
  const text = segments(long)
    .slice(0, target)
    .join("")
    .trim();
  const parts = segments(text);
  const cut = (n) => parts.slice(0, n).join("");
  console.log(JSON.stringify({ text, count: parts.length, cuts: { 4000: cut(4000), 80: cut(80), 60: cut(60) } }));
}
