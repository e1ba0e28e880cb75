// First matches of the extractor's three patterns over generated ASCII texts, by the
// JavaScript engine's regular expressions. Prints one JSON object per line:
// {"text", "email", "phone", "url"}, null where a pattern finds nothing.
const email = /[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}/i;
const phone = /(?<![\w])(?:\+\d{1,3}[ .-]?)?\(?\d{3}\)?[ .-]?\d{3}[ .-]?\d{4}(?![\w])/;
const url = /\b(?:https?:\/\/|www\.)[^\s,;]+/i;
const pieces = [
  "a", "b", "x.y", "Jo", "_", "%", "+", "-", ".", "@", "@", "com", "io", "Q", " ", " ", "\n",
  "\t", ",", ";", ":", "(", ")", "555", "123", "4567", "12", "+1", "+44 ", "1", "0",
  "http://", "https://", "HTTP://", "www.", "WWW.", "/", "?q=1", "#", "mail@host.org",
  "(555) 123-4567", "555.123.4567", "a_b"
];
let seed = Number(process.argv[2] ?? 19);
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};
const first = (re, text) => {
  const m = re.exec(text);
  return m ? m[0] : null;
};
for (let i = 0; i < 3000; i++) {
  let text = "";
  const n = Math.floor(random() * 14);
  for (let j = 0; j < n; j++) text += pieces[Math.floor(random() * pieces.length)];
  console.log(JSON.stringify({ text, email: first(email, text), phone: first(phone, text), url: first(url, text) }));
}
