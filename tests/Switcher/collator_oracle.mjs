// The order of app names from the JavaScript engine's own ICU, which the switcher's app-name
// order must agree with: `Intl.Collator('en', {numeric: true, sensitivity: 'accent'})`, the
// Finder-like comparison (digit runs by value, case ignored, accents not).
// Reads a JSON array of names on standard input and prints one JSON object:
// {"sorted": [names, stably sorted], "signs": [[sign of compare(a, b)] per a, per b]}.
import { readFileSync } from "node:fs";

const names = JSON.parse(readFileSync(0, "utf8"));
const collator = new Intl.Collator("en", { numeric: true, sensitivity: "accent" });
const sorted = [...names].sort(collator.compare);
const signs = names.map((a) => names.map((b) => Math.sign(collator.compare(a, b))));
console.log(JSON.stringify({ sorted, signs }));
