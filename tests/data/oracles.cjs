// Answers the C++ tests' questions with npm tools: graphql-js parses documents, ajv compiles
// schemas and validates samples, prosemirror-markdown serialises documents.
// Usage: node oracles.cjs <folder with node_modules' package.json> <request.json>
const { createRequire } = require("module");
const fs = require("fs");
const req = createRequire(process.argv[2] + "/package.json");
const request = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
const out = {};
if (request.graphql) {
  const { parse } = req("graphql");
  out.graphql = request.graphql.map((doc) => {
    try {
      parse(doc);
      return "ok";
    } catch (e) {
      return String(e.message);
    }
  });
}
if (request.schemas) {
  const Ajv = req("ajv");
  const ajv = new Ajv({ strict: false });
  out.schemas = request.schemas.map(({ schema, samples }) => {
    const validate = ajv.compile(schema);
    return samples.map((s) => validate(s));
  });
}
if (request.prosemirror) {
  const { schema, defaultMarkdownSerializer } = req("prosemirror-markdown");
  const tighten = (node) => {
    if (node.type === "bullet_list" || node.type === "ordered_list") {
      node.attrs = Object.assign({}, node.attrs, { tight: true });
    }
    (node.content || []).forEach(tighten);
    return node;
  };
  out.prosemirror = request.prosemirror.map((doc) =>
    defaultMarkdownSerializer.serialize(schema.nodeFromJSON(tighten(doc))));
}
// The same under the draft 2020-12 meta-schema, strict: a schema that breaks it fails to compile
// and is answered with the reason instead of the verdicts.
if (request.schemas2020) {
  const Ajv2020 = req("ajv/dist/2020");
  const ajv = new Ajv2020({ strict: true });
  out.schemas2020 = request.schemas2020.map(({ schema, samples }) => {
    let validate;
    try {
      validate = ajv.compile(schema);
    } catch (e) {
      return String(e.message);
    }
    return samples.map((s) => validate(s));
  });
}
process.stdout.write(JSON.stringify(out));
