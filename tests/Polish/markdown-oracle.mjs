// Outside judges of the Markdown writers, run by PolishMarkdownOracleTest.
//
//   node markdown-oracle.mjs examples
//     prints the CommonMark examples as JSON: [{number, section, markdown}], each example's
//     "→" replaced by a tab first, as the CommonMark runner does.
//   node markdown-oracle.mjs check < results.json
//     reads [{number, markdown, html}] and prints JSON {parseErrors, badHrefs, compared,
//     differing}: every html parsed as a fragment by parse5 (any parse error is reported, as is
//     any href other than http(s) or mailto), and, for the examples made only of ATX headings,
//     fenced code, paragraphs and flat lists, markdown-it's rendering set beside ours after a
//     fixed renaming of the tags on which the two agree to differ.
//
// The packages come pinned from tests/mcp-client (package.json and its lockfile).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(new URL('../mcp-client/package.json', import.meta.url));
const spec = require('commonmark-spec');
const parse5 = require('parse5');
const MarkdownIt = require('markdown-it');

function examples() {
  return spec.tests.map((t) => ({
    number: t.number,
    section: t.section,
    markdown: t.markdown.replace(/→/g, '\t'),
  }));
}

function hrefs(node, out) {
  if (node.attrs) {
    for (const a of node.attrs) if (a.name === 'href') out.push(a.value);
  }
  for (const child of node.childNodes ?? []) hrefs(child, out);
  if (node.content) hrefs(node.content, out);
  return out;
}

const allowedBlocks = new Set([
  'heading_open', 'heading_close', 'fence', 'paragraph_open', 'paragraph_close', 'inline',
  'bullet_list_open', 'bullet_list_close', 'ordered_list_open', 'ordered_list_close',
  'list_item_open', 'list_item_close',
]);

const markdownIt = new MarkdownIt('commonmark');

// Only ATX headings, fenced code, paragraphs and lists that hold no list.
function comparable(markdown) {
  let lists = 0;
  for (const token of markdownIt.parse(markdown, {})) {
    if (!allowedBlocks.has(token.type)) return false;
    if (token.type === 'heading_open' && !token.markup.startsWith('#')) return false;
    if (token.type === 'bullet_list_open' || token.type === 'ordered_list_open') {
      if (++lists > 1) return false;
    }
    if (token.type === 'bullet_list_close' || token.type === 'ordered_list_close') --lists;
  }
  return true;
}

// Our headings sit one level lower (h6 at most); bold and italic are b and i; a paragraph's
// line break is "<br>\n"; a list item closes right before its list; code has no final newline.
function renamedOurs(html) {
  return html
    .replace(/<(\/?)b>/g, '<$1strong>')
    .replace(/<(\/?)i>/g, '<$1em>')
    .replace(/<br>\n/g, '\n')
    .replace(/<\/li><\/ul>/g, '</li>\n</ul>')
    .replace(/<\/li><\/ol>/g, '</li>\n</ol>');
}

function renamedTheirs(html) {
  return html
    .replace(/<(\/?)h([1-6])>/g, (_, slash, n) => `<${slash}h${Math.min(Number(n) + 1, 6)}>`)
    .replace(/\n<\/code><\/pre>/g, '</code></pre>');
}

function check(results) {
  const parseErrors = [];
  const badHrefs = [];
  const differing = [];
  let compared = 0;
  for (const r of results) {
    const errors = [];
    const fragment = parse5.parseFragment(r.html, { onParseError: (e) => errors.push(e.code) });
    if (errors.length > 0) parseErrors.push({ number: r.number, errors });
    for (const href of hrefs(fragment, [])) {
      if (!/^(https?:\/\/|mailto:)/.test(href)) badHrefs.push({ number: r.number, href });
    }
    if (comparable(r.markdown)) {
      ++compared;
      const ours = renamedOurs(r.html);
      const theirs = renamedTheirs(markdownIt.render(r.markdown));
      if (ours !== theirs) differing.push({ number: r.number, markdown: r.markdown, ours, theirs });
    }
  }
  return { parseErrors, badHrefs, compared, differing };
}

const mode = process.argv[2];
if (mode === 'examples') {
  process.stdout.write(JSON.stringify(examples()));
} else if (mode === 'check') {
  process.stdout.write(JSON.stringify(check(JSON.parse(readFileSync(0, 'utf8')))));
} else {
  process.stderr.write('usage: markdown-oracle.mjs examples | check < results.json\n');
  process.exit(2);
}
