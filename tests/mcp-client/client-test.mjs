// Connects the official MCP TypeScript SDK client to kelvo-mcp over stdio and checks the
// handshake, ping, the tool listing (every input schema compiled by a JSON Schema
// validator) and tool calls over a sample data folder, then the memory tool over a memory
// filled by the desktop program's engine (kelvo-memory-data, beside kelvo-sample-data), and
// a question put in other words than its answer over a memory built from a sample folder's
// screenshots (kelvo-memory-data --from-screenshots).
// Usage: node client-test.mjs <path to kelvo-mcp> [<path to kelvo-sample-data>]
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { InitializeResultSchema } from "@modelcontextprotocol/sdk/types.js";
import Ajv from "ajv";

const mcpPath = process.argv[2];
const sampleDataPath = process.argv[3];
if (!mcpPath) {
  console.error("usage: node client-test.mjs <kelvo-mcp> [<kelvo-sample-data>]");
  process.exit(2);
}

const folder = mkdtempSync(join(tmpdir(), "kelvo-sdk-"));
const dataDir = join(folder, "data");

// The transport hands the server only a few variables (HOME, PATH, ...); everything else
// the server needs is passed here, so it never reads the real user's folders.
const env = { KELVO_PREFERENCES_DIR: folder, XDG_DATA_HOME: folder, XDG_CONFIG_HOME: folder };
for (const name of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) {
  if (process.env[name] !== undefined) env[name] = process.env[name];
}

if (sampleDataPath) execFileSync(sampleDataPath, [dataDir], { stdio: "inherit" });

const memoryDataPath = sampleDataPath
  ? join(dirname(sampleDataPath), "kelvo-memory-data")
  : undefined;
const memoryFile = join(dataDir, "memory.sqlite");
const bridgeFile = join(dataDir, "bridge.json");
const preferenceFile = join(folder, "app.kelvo.Kelvo.plist");

const sentences = {
  bridgeOff: "Kelvo isn't running, or Kelvo Bridge is turned off in Settings → AI.",
  memoryOff: "Memory is turned off in Kelvo (Settings → Clipboard → Memory).",
  kindsOff: "Those kinds are turned off in Kelvo → Settings → AI.",
  noQuery: "Give a `query`.",
  empty: "Kelvo's memory is empty.",
};

function setBridge(settings) {
  writeFileSync(bridgeFile, JSON.stringify(settings));
}

function setMemorySwitch(on) {
  if (on === undefined) {
    rmSync(preferenceFile, { force: true });
    return;
  }
  writeFileSync(
    preferenceFile,
    `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>memory.enabled</key><${on}/></dict></plist>
`,
  );
}

// Every file of the data folder but the settings file the test itself writes: its bytes and
// modification time.
function folderState() {
  const state = {};
  for (const name of readdirSync(dataDir).sort()) {
    if (name === "bridge.json") continue;
    const path = join(dataDir, name);
    const st = statSync(path);
    state[name] = {
      mtime: st.mtimeMs,
      bytes: st.isFile() ? readFileSync(path).toString("base64") : "",
    };
  }
  return state;
}

async function memory(client, args) {
  const result = await client.callTool({ name: "search_memory", arguments: args });
  assert.equal(result.content.length, 1);
  if (result.isError) {
    assert.equal(result.structuredContent, undefined);
  } else {
    assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  }
  return result;
}

async function refused(client, args, sentence) {
  const result = await memory(client, args);
  assert.equal(result.isError, true, JSON.stringify(args));
  assert.equal(result.content[0].text, sentence, JSON.stringify(args));
}

async function found(client, args) {
  const result = await memory(client, args);
  assert.equal(result.isError, false, JSON.stringify(result));
  return result.structuredContent;
}

async function memoryChecks(client, tools, validate) {
  assert.equal(tools[1].name, "search_memory");
  assert.equal(tools[1].title, "Search memory");
  assert.deepEqual(tools[1].inputSchema, {
    type: "object",
    properties: {
      query: { type: "string", description: "What to find, the way the user remembers it." },
      kinds: {
        type: "array",
        items: { type: "string", enum: ["screenshot", "clip", "answer", "voice"] },
        description: "Only these kinds. Default: all the user allows.",
      },
      limit: { type: "integer", minimum: 1, maximum: 30, default: 8 },
    },
    required: ["query"],
    additionalProperties: false,
  });
  assert.equal(tools[1].annotations?.readOnlyHint, true);
  assert.ok(validate({ query: "x", kinds: ["voice"], limit: 30 }));
  assert.equal(validate({ query: "x", limit: 31 }), false);

  // Before the desktop program made the memory: refused, and nothing is created.
  await refused(client, { query: "invoice" }, sentences.empty);
  assert.equal(existsSync(memoryFile), false);

  execFileSync(memoryDataPath, [dataDir], { stdio: "inherit" });
  const before = folderState();

  // The refusals, in their order: each check wins over every later one.
  setBridge({ enabled: false, screenshots: false, clipboard: false });
  setMemorySwitch("false");
  await refused(client, { query: "" }, sentences.bridgeOff);
  setBridge({});
  await refused(client, { query: "" }, sentences.memoryOff);
  setMemorySwitch("true");
  setBridge({ screenshots: false, clipboard: false });
  await refused(client, { query: "" }, sentences.kindsOff);
  setBridge({ screenshots: false });
  await refused(client, { query: "invoice", kinds: ["screenshot", "voice"] }, sentences.kindsOff);
  setBridge({});
  await refused(client, { query: " \t " }, sentences.noQuery);
  setMemorySwitch(undefined);

  // The settings narrow the kinds; the call's "kinds" narrow them further.
  const kindsOf = (doc) => new Set(doc.results.map((hit) => hit.kind));
  let doc = await found(client, { query: "invoice lisbon", limit: 30 });
  assert.deepEqual(kindsOf(doc), new Set(["screenshot", "clip", "answer", "voice"]));
  setBridge({ screenshots: false });
  doc = await found(client, { query: "invoice lisbon", limit: 30 });
  assert.deepEqual(kindsOf(doc), new Set(["clip", "answer"]));
  setBridge({ clipboard: false });
  doc = await found(client, { query: "invoice lisbon", limit: 30, kinds: ["voice", "clip"] });
  assert.deepEqual(kindsOf(doc), new Set(["voice"]));
  setBridge({});

  // Redaction on (the default) and off.
  const secret = "jane.doe@example.com";
  doc = await found(client, { query: "invoice reminder" });
  assert.equal(doc.redacted, true);
  const mail = doc.results.find((hit) => hit.id === 4);
  assert.ok(mail, JSON.stringify(doc));
  assert.equal(JSON.stringify(doc).includes(secret), false);
  assert.ok(mail.path.startsWith(join(dataDir, "Shots") + "/"));
  setBridge({ redact: false });
  doc = await found(client, { query: "invoice reminder" });
  assert.equal(doc.redacted, false);
  const plain = doc.results.find((hit) => hit.id === 4);
  assert.equal(plain.title, `Invoice from ${secret}`);
  assert.equal(plain.app, `Mail ${secret}`);
  assert.equal(plain.path, join(dataDir, "Shots", `Invoice from ${secret}.png`));
  setBridge({});

  // The rules of each hit's fields.
  doc = await found(client, { query: "invoice lisbon flight", limit: 30 });
  assert.equal(doc.count, doc.results.length);
  assert.ok(doc.count >= 5, JSON.stringify(doc));
  for (const hit of doc.results) {
    assert.match(hit.when, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.ok(Math.abs(hit.score * 100 - Math.round(hit.score * 100)) < 1e-9, `${hit.score}`);
    assert.ok(Array.isArray(hit.why) && hit.why.every((w) => typeof w === "string"));
    assert.equal("id" in hit, hit.kind !== "answer", JSON.stringify(hit));
    assert.equal("text" in hit, hit.kind === "answer" || hit.kind === "voice", JSON.stringify(hit));
    if ("text" in hit) assert.ok([...hit.text].length <= 2000);
  }
  const answer = doc.results.find((hit) => hit.kind === "answer");
  assert.equal([...answer.text].length, 2000);
  assert.equal(answer.app, "Claude");
  assert.equal(answer.path, undefined);
  doc = await found(client, { query: "invoice", limit: 1 });
  assert.equal(doc.count, 1);
  // Letters that are no word match nothing by words. Meaning is scored against the other
  // memories, so the one most alike (the answer of 2,500 "x") may still come back, by meaning
  // alone.
  doc = await found(client, { query: "zzqqxx" });
  for (const hit of doc.results) assert.deepEqual(hit.why, ["Similar meaning"], JSON.stringify(hit));

  // A burst of searches changes nothing in the data folder.
  for (let i = 0; i < 20; i++) await found(client, { query: `deploy port ${i}` });
  assert.deepEqual(folderState(), before);

  // A capture embedded after these searches is found by meaning in the same session.
  execFileSync(memoryDataPath, [dataDir, "capture", "kubernetes deployment rollback"], {
    stdio: "inherit",
  });
  doc = await found(client, { query: "kubernetes deployment rollbakc" });
  const later = doc.results.find((hit) => hit.id === 900);
  assert.ok(later, JSON.stringify(doc));
  assert.ok(later.why.includes("Similar meaning"), JSON.stringify(later));
  rmSync(bridgeFile, { force: true });
  console.log("search_memory answered the SDK client");
}

// The sentence encoder's model: only an embedder that carries meaning finds an answer that
// shares no word with its question. Every build has the encoder, so the question is always
// asserted; the model the memory was embedded by must be the encoder's.
const encoderModel = "use-lite-en-r1-d512";

async function paraphraseCheck() {
  // The captures of the memory evaluation whose questions share no word with their answers,
  // written as screenshots of a sample folder.
  const here = dirname(fileURLToPath(import.meta.url));
  const evaluation = JSON.parse(
    readFileSync(join(here, "..", "Memory", "data", "retrieval.json"), "utf8"),
  );
  const paraphrased = new Set(
    evaluation.questions.filter((q) => q.kind === "paraphrase").flatMap((q) => q.answers),
  );
  const base = Date.UTC(2025, 5, 15, 12);
  const screenshots = evaluation.items
    .filter((item) => paraphrased.has(item.key))
    .map((item) => ({
      name: `${item.key}.png`,
      taken_at: new Date(base - item.daysAgo * 86_400_000).toISOString(),
      app: item.app,
      title: item.title || item.key,
      text: item.body,
    }));
  assert.ok(screenshots.length >= 30);
  const paraDir = join(folder, "paraphrase");
  const description = join(folder, "paraphrase.json");
  writeFileSync(description, JSON.stringify({ screenshots }));
  execFileSync(sampleDataPath, [paraDir, description], { stdio: "inherit" });
  const built = execFileSync(memoryDataPath, [paraDir, "--from-screenshots"], {
    encoding: "utf8",
  });
  const model = /^memory: (\d+) items, model (\S+)$/m.exec(built);
  assert.ok(model, built);
  assert.equal(Number(model[1]), screenshots.length);

  const other = new Client({ name: "kelvo-sdk-test-paraphrase", version: "1.0.0" });
  try {
    await other.connect(
      new StdioClientTransport({
        command: mcpPath,
        args: ["--data-dir", paraDir],
        env,
        stderr: "inherit",
      }),
    );
    const doc = await found(other, { query: "what did the plumber charge me", limit: 3 });
    const first = doc.results[0];
    assert.equal(model[2], encoderModel, built);
    assert.ok(first, JSON.stringify(doc));
    assert.equal(first.path, join(paraDir, "Screenshots", "p01.png"), JSON.stringify(doc));
    assert.ok(first.why.includes("Similar meaning"), JSON.stringify(first));
    console.log("search_memory found the plumber's invoice by meaning");
  } finally {
    await other.close().catch(() => {});
  }
}

let failed = false;
const client = new Client({ name: "kelvo-sdk-test", version: "1.0.0" });
try {
  const transport = new StdioClientTransport({
    command: mcpPath,
    args: ["--data-dir", dataDir],
    env,
    stderr: "inherit",
  });
  let negotiated;
  transport.setProtocolVersion = (version) => {
    negotiated = version;
  };
  await client.connect(transport);

  assert.equal(negotiated, "2025-11-25");
  const info = client.getServerVersion();
  assert.equal(info.name, "kelvo");
  assert.equal(info.title, "Kelvo");
  assert.equal(info.version, "0.2.0");
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.equal(typeof client.getInstructions(), "string");

  // connect always asks for the newest version; an older client's request goes through
  // the same transport as a plain request.
  for (const [asked, expected] of [
    ["2024-11-05", "2024-11-05"],
    ["2025-06-18", "2025-06-18"],
    ["1999-01-01", "2025-11-25"],
  ]) {
    const result = await client.request(
      {
        method: "initialize",
        params: {
          protocolVersion: asked,
          capabilities: {},
          clientInfo: { name: "old-client", version: "0.0.1" },
        },
      },
      InitializeResultSchema,
    );
    assert.equal(result.protocolVersion, expected, `asked ${asked}`);
    assert.equal(result.serverInfo.name, "kelvo");
  }

  assert.deepEqual(await client.ping(), {});
  const listed = await client.listTools();
  assert.deepEqual(
    listed.tools.map((tool) => tool.name),
    [
      "search_screenshots",
      "search_memory",
      "recent_clipboard",
      "get_snippets",
      "frontmost_context",
      "paste_snippet",
      "apply_window_layout",
    ],
  );
  // Every input schema must compile in a strict validator and refuse unknown arguments.
  const ajv = new Ajv({ strict: true, allErrors: true });
  const validators = {};
  for (const tool of listed.tools) {
    assert.equal(tool.inputSchema.type, "object");
    validators[tool.name] = ajv.compile(tool.inputSchema);
    assert.equal(validators[tool.name]({ unknown_argument: 1 }), false, tool.name);
  }

  // Each call's text is the pretty form of its structured part; refusals carry none.
  const calls = [
    ["search_screenshots", { query: "invoice", limit: 3 }, false],
    ["search_screenshots", { from: "2024-05-01", to: "2024-05-01" }, false],
    ["search_screenshots", { from: "May 1st" }, true],
    ["recent_clipboard", { limit: 2 }, false],
    ["get_snippets", { query: "wifi" }, false],
    ["frontmost_context", {}, true],
    ["paste_snippet", { snippet: ";wifi", values: { password: "x" } }, true],
    ["apply_window_layout", { layout: "leftHalf" }, true],
  ];
  for (const [name, args, isError] of calls) {
    assert.ok(validators[name](args), `${name} arguments fit the schema`);
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, isError, `${name} ${JSON.stringify(result)}`);
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    if (isError) {
      assert.equal(result.structuredContent, undefined, name);
    } else {
      assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent, name);
      if (sampleDataPath) assert.ok(result.structuredContent.count > 0, name);
    }
  }
  if (sampleDataPath) {
    await memoryChecks(client, listed.tools, validators.search_memory);
    await paraphraseCheck();
  }
  console.log(`kelvo-mcp answered the SDK client; ${listed.tools.length} tools listed`);
} catch (error) {
  failed = true;
  console.error("MCP SDK client test failed:", error);
} finally {
  await client.close().catch(() => {});
  rmSync(folder, { recursive: true, force: true });
}
console.log(failed ? "0 passed, 1 failed" : "1 passed, 0 failed");
process.exit(failed ? 1 : 0);
