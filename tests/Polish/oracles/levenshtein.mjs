// Edit distances of ASCII word pairs by the fast-levenshtein package. Pairs are generated:
// typo variants (a letter changed, dropped, doubled or swapped), shared prefixes and unrelated
// words. Prints one JSON object per line: {"a", "b", "distance"}.
import { createRequire } from "node:module";

const require = createRequire(process.argv[2]);
const levenshtein = require("fast-levenshtein");
const letters = "abcdefghijklmnopqrstuvwxyz";
let seed = 23;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const pick = (n) => Math.floor(random() * n);
const word = (length) => Array.from({ length }, () => letters[pick(26)]).join("");
const mutate = (w) => {
  const i = pick(w.length);
  switch (pick(4)) {
    case 0: return w.slice(0, i) + letters[pick(26)] + w.slice(i + 1);
    case 1: return w.slice(0, i) + w.slice(i + 1);
    case 2: return w.slice(0, i) + w[i] + w.slice(i);
    default: return i + 1 < w.length ? w.slice(0, i) + w[i + 1] + w[i] + w.slice(i + 2) : w + "s";
  }
};
const fixed = [["definately", "definitely"], ["recieve", "receive"], ["teh", "the"], ["abc", "abd"],
  ["ab", "ab"], ["kitten", "sitting"], ["", "abc"], ["abcd", "abce"], ["abc", "abcdefg"]];
for (const [a, b] of fixed) console.log(JSON.stringify({ a, b, distance: levenshtein.get(a, b) }));
for (let i = 0; i < 4000; i++) {
  const a = word(1 + pick(12));
  let b;
  switch (pick(3)) {
    case 0: b = mutate(a); if (pick(2)) b = mutate(b); break;
    case 1: b = a.slice(0, pick(a.length + 1)) + word(pick(6)); break;
    default: b = word(1 + pick(12));
  }
  console.log(JSON.stringify({ a, b, distance: levenshtein.get(a, b) }));
}
