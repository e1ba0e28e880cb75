// Connects the official MCP TypeScript SDK client to kelvo-mcp over stdio and checks the
// handshake, ping, the tool listing (every input schema compiled by a JSON Schema
// validator) and tool calls over a sample data folder.
// Usage: node client-test.mjs <path to kelvo-mcp> [<path to kelvo-sample-data>]
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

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
