// The seven entities the HTML reader decodes, decoded by the `he` package over generated texts
// made of those entities (lower case, with semicolons) and pieces that form no other entity.
// Prints one JSON object per line: {"text", "decoded"}, he's no-break space as a plain space.
import { createRequire } from "node:module";

const require = createRequire(process.argv[2]);
const he = require("he");
const pieces = [
  "&nbsp;", "&lt;", "&gt;", "&quot;", "&#39;", "&apos;", "&amp;", "&", "x", "y ", "1",
  "lt;", "gt;", "amp;", "#39;", "quot;", "apos;", "nbsp;", ";", "<", ">", "'", "\""
];
let seed = Number(process.argv[3] ?? 19);
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
for (let i = 0; i < 3000; i++) {
  let text = "";
  const n = Math.floor(random() * 10);
  for (let j = 0; j < n; j++) text += pieces[Math.floor(random() * pieces.length)];
  console.log(JSON.stringify({ text, decoded: he.decode(text).replace(/\u00a0/g, " ") }));
}
