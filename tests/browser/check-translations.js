// Every text of the console page that is shown translated has a Japanese entry in
// po.ja.js, and po.ja.js has no entry that the page no longer uses:
// the elements marked translate="yes" in index.html and the _("...") calls of
// tidewatch.js.in.
//
//   node check-translations.js PAGE_FOLDER
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");

const folder = process.argv[2];
const html = fs.readFileSync(path.join(folder, "index.html"), "utf8");
const script = fs.readFileSync(path.join(folder, "tidewatch.js.in"), "utf8");

let table = null;
vm.runInNewContext(fs.readFileSync(path.join(folder, "po.ja.js"), "utf8"),
                   { cockpit: { locale: t => { table = t; } } });

const decode = text => text.replace(/&quot;/g, "\"").replace(/&lt;/g, "<").replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
const used = new Set();
for (const match of html.matchAll(/<(\w+)[^>]*\btranslate="yes"[^>]*>([^<]*)<\/\1>/g))
    used.add(decode(match[2]));
for (const match of script.matchAll(/\b_\("((?:[^"\\]|\\.)*)"\)/g))
    used.add(JSON.parse("\"" + match[1] + "\""));

const problems = [];
for (const text of used) {
    if (!table[text] || typeof table[text][1] !== "string" || table[text][1] === "")
        problems.push("no Japanese for: " + text);
}
for (const key of Object.keys(table)) {
    if (key !== "" && !used.has(key))
        problems.push("po.ja.js entry the page does not use: " + key);
}
if (table[""].language !== "ja")
    problems.push("po.ja.js does not name its language ja");
if (problems.length > 0) {
    console.error(problems.join("\n"));
    process.exit(1);
}
console.log("check-translations: " + used.size + " texts, each with its Japanese");
