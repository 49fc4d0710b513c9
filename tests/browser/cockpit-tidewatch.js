// Drives Debian's Chromium (headless) through the web console's Tidewatch page, as an
// administrator would, on the booted test system (tests/browser/test-cockpit-system.sh).
// The browser runs on this machine inside the test system's network only; the test
// system's files and journal are reached through its first process ("system": PID).
//
//   node cockpit-tidewatch.js PHASE < settings.json
//
// settings.json (on standard input, so that no password is on a command line):
//   { "url": "http://127.0.0.1:9090", "profile": "/folder", "shots": "/folder",
//     "admin": { "user": "...", "password": "..." },
//     "a": { "address": "127.0.0.1:PORT" },
//     "b": { "address": "127.0.0.1:PORT", "user": "...", "password": "...",
//            "marker": "a text in each of B's records",
//            "long": "a text at the start of B's long record" },
//     "forged": "the text of an entry an ordinary user logged as Tidewatch",
//     "program": "/usr/sbin/brindle-headless", "work": "/folder",
//     "system": PID, "wrongPassword": "..." }
// "program" and "work" are paths as the test system names them; "profile" and
// "shots" are this machine's.
//
// PHASE apply: logs in with limited access, checks what the page shows then, turns on
// administrative access, checks controller A's address and the running service,
// applies controller B's settings and waits for the success text; the forged entry
// is never among the events, B's long record is, shortened with its length;
// screenshot cockpit-en.png.
// PHASE refuse: logs in again (the browser profile remembers the administrative access),
// applies B with a wrong password and expects the failed connection test, its cause
// first; runs the
// default-controller trial and declines the restart; then, in Japanese, a mismatched
// confirmation; screenshot cockpit-ja.png.
// PHASE outcomes: with the program replaced by stand-ins (the test script has moved
// the real one aside; the page knows only the installed path), each way the program
// can end without a proper answer gives its message and leaves the form usable; a
// slow step shows its seconds and Cancel ends it, and Cancel is gone once the service
// is being stopped; screenshot cockpit-outcomes.png (after the Cancel).
// Prints one line per check and exits non-zero at the first that fails.
"use strict";

const { execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

const WAIT = 30000;          // a page element or a state of the console
const APPLY_WAIT = 120000;   // a whole apply: the connection test and the restart

function check(condition, what) {
    if (!condition)
        throw new Error("check failed: " + what);
    console.log("ok: " + what);
}

async function launch(settings) {
    return puppeteer.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        userDataDir: settings.profile,
        args: [
            "--no-sandbox", "--headless=new",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--disable-default-apps",
            "--lang=en-US",
        ],
        defaultViewport: { width: 1280, height: 1400 },
        protocolTimeout: APPLY_WAIT,
    });
}

async function login(page, settings) {
    await page.goto(settings.url + "/", { waitUntil: "domcontentloaded", timeout: WAIT });
    await page.waitForSelector("#login-user-input", { visible: true, timeout: WAIT });
    await page.type("#login-user-input", settings.admin.user);
    await page.type("#login-password-input", settings.admin.password);
    await page.click("#login-button");
    // The shell's top bar: the administrative access button in one of its two states.
    await page.waitForSelector(".ct-locked, .ct-unlocked", { visible: true, timeout: WAIT });
    console.log("ok: logged in as " + settings.admin.user);
}

// The page's frame inside the shell, once its script has filled the service state.
async function tidewatchFrame(page, settings) {
    await page.goto(settings.url + "/tidewatch", { waitUntil: "domcontentloaded", timeout: WAIT });
    const deadline = Date.now() + WAIT;
    while (Date.now() < deadline) {
        const frame = page.frames().find(f => f.url().includes("/tidewatch/index.html"));
        if (frame) {
            try {
                await frame.waitForSelector("#service-state[data-state]", { timeout: 2000 });
                return frame;
            } catch (ex) {
                // not loaded yet
            }
        }
        await new Promise(resolve => setTimeout(resolve, 250));
    }
    throw new Error("the Tidewatch page did not load in the console");
}

const text = (frame, selector) => frame.$eval(selector, e => e.textContent.trim());
const visible = (frame, selector) => frame.$eval(selector, e => !e.hidden);
const disabled = (frame, selector) => frame.$eval(selector, e => e.disabled);

async function waitText(frame, selector, expected) {
    await frame.waitForFunction((s, t) => {
        const e = document.querySelector(s);
        return e && e.textContent.trim() === t;
    }, { timeout: WAIT }, selector, expected);
}

async function becomeAdministrator(page, settings) {
    await page.click(".ct-locked");
    const dialog = await page.waitForSelector(
        "#switch-to-admin-access-password, #switch-to-admin-access-bridge-select",
        { visible: true, timeout: WAIT });
    if (await dialog.evaluate(e => e.id === "switch-to-admin-access-bridge-select")) {
        await page.select("#switch-to-admin-access-bridge-select", "sudo");
        await page.click(".pf-c-modal-box .pf-m-primary");
        await page.waitForSelector("#switch-to-admin-access-password", { visible: true, timeout: WAIT });
    }
    await page.type("#switch-to-admin-access-password", settings.admin.password);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".ct-unlocked", { visible: true, timeout: WAIT });
    console.log("ok: administrative access through sudo");
}

async function fill(frame, values) {
    for (const [id, value] of Object.entries(values)) {
        await frame.$eval("#" + id, e => { e.value = ""; });
        await frame.type("#" + id, value);
    }
}

async function applyAndWait(frame, button = "#apply") {
    await frame.$eval("#result", e => { e.hidden = true; e.textContent = ""; });
    await frame.click(button);
    await frame.waitForFunction(() => {
        const e = document.querySelector("#result");
        return e && !e.hidden && e.textContent.trim() !== "" &&
            !document.querySelector("#apply").disabled;
    }, { timeout: APPLY_WAIT });
    return {
        result: await frame.$eval("#result", e => e.dataset.result),
        message: await text(frame, "#result"),
        steps: await frame.$$eval("#steps li", items => items.map(i => ({
            step: i.dataset.step, status: i.dataset.status,
            message: i.querySelector(".step-message").textContent,
        }))),
    };
}

// The length in bytes of the service's journal message that holds `marker`, as the
// journal has it.
function journalMessageBytes(settings, marker) {
    const output = execFileSync("nsenter", ["-t", String(settings.system), "-a", "journalctl", "--no-pager", "--quiet",
        "--all", "--output=json", "_SYSTEMD_UNIT=tidewatch.service"], { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
    for (const line of output.split("\n").filter(l => l !== "")) {
        // A message that is not printable UTF-8 comes as an array of its bytes.
        const message = JSON.parse(line).MESSAGE;
        const bytes = Array.isArray(message) ? Buffer.from(message) : Buffer.from(String(message), "utf8");
        if (bytes.toString("utf8").includes(marker))
            return bytes.length;
    }
    return 0;
}

const markedRows = (frame, marker) => frame.$$eval(
    "#event-rows td", (cells, m) => cells.filter(c => c.textContent.includes(m)).length, marker);

async function passwordsEmpty(frame) {
    const password = await frame.$eval("#password", e => e.value);
    const confirm = await frame.$eval("#confirm", e => e.value);
    return password === "" && confirm === "";
}

async function phaseApply(page, settings) {
    await login(page, settings);
    let frame = await tidewatchFrame(page, settings);

    // Limited access: the service's state from systemd, but no settings and no apply.
    check(await visible(frame, "#access-note"), "limited access: the page says what needs administrative access");
    check(await disabled(frame, "#apply") && await disabled(frame, "#trial"),
          "limited access: apply and trial are disabled");
    check(await text(frame, "#shown-address") === "—", "limited access: no address shown");
    check(await text(frame, "#service-state") === "Running", "limited access: the service state is shown (Running)");

    await becomeAdministrator(page, settings);
    frame = await tidewatchFrame(page, settings);
    await waitText(frame, "#shown-address", settings.a.address);
    check(true, "shown address is controller A's " + settings.a.address);
    check(await text(frame, "#service-state") === "Running", "service state Running");
    await frame.waitForFunction(() => /Last cycle/.test(document.querySelector("#service-status").textContent),
                                { timeout: WAIT });
    check(true, "status text: " + await text(frame, "#service-status"));
    // The health figures from the service's own metrics file (/var/lib/tidewatch-metrics).
    await frame.waitForSelector("#service-failures[data-failures='0']", { timeout: WAIT });
    check(await text(frame, "#service-last-success") !== "—", "last successful cycle shown: " +
          await text(frame, "#service-last-success"));
    await frame.waitForSelector("#event-rows tr", { timeout: WAIT });
    check(!await visible(frame, "#access-note"), "administrative access: no limited-access note");
    check(await markedRows(frame, settings.forged) === 0,
          "the entry an ordinary user logged as Tidewatch is not among the events");
    check(!await disabled(frame, "#apply"), "administrative access: apply enabled");

    await fill(frame, {
        address: settings.b.address, user: settings.b.user,
        password: settings.b.password, confirm: settings.b.password,
    });
    await frame.click("#restart");
    const rowsBefore = await markedRows(frame, settings.b.marker);
    const outcome = await applyAndWait(frame);
    check(outcome.result === "success" && outcome.message === "Tidewatch settings have been updated.",
          "apply: " + outcome.message);
    const names = outcome.steps.map(s => s.step + ":" + s.status).join(" ");
    check(["connection_test", "confirm_restart", "stop_service", "save_settings", "start_service"]
        .every(step => outcome.steps.some(s => s.step === step && s.status === "ok")), "steps shown: " + names);
    check(await passwordsEmpty(frame), "password fields cleared after apply");
    await waitText(frame, "#shown-address", settings.b.address);
    check(true, "shown address is controller B's " + settings.b.address);
    // The restarted service's first cycle, and B's records added to the events as the
    // journal gets them; then the picture.
    await frame.waitForFunction(() => /Last cycle/.test(document.querySelector("#service-status").textContent),
                                { timeout: APPLY_WAIT });
    await frame.waitForFunction((m, n) => [...document.querySelectorAll("#event-rows td")]
        .filter(c => c.textContent.includes(m)).length >= n + 3, { timeout: APPLY_WAIT },
                                settings.b.marker, rowsBefore);
    check(true, "B's three records appeared among the events while the page was open");
    // The long record: cut for the table, with its whole length stated, never blank.
    const long = settings.b.long;
    await frame.waitForFunction(m => [...document.querySelectorAll("#event-rows td")]
        .some(c => c.textContent.includes(m)), { timeout: APPLY_WAIT }, long);
    const bytes = journalMessageBytes(settings, long);
    const shown = await frame.$$eval("#event-rows td", (cells, m) => cells.filter(c => c.textContent.includes(m))
        .map(c => ({ text: c.textContent, length: c.dataset.length, title: c.title })), long);
    check(bytes > 10000 && shown.length === 1 && shown[0].length === String(bytes) &&
          shown[0].text.endsWith("… (" + bytes + " bytes in all)") && shown[0].text.length < 1000 &&
          shown[0].title.length > 10000,
          "the " + bytes + "-byte record is shown cut, with its length: " +
          (shown[0] ? shown[0].text.slice(-40) : "missing"));
    check(await markedRows(frame, settings.forged) === 0, "the forged entry is still not among the events");
    await page.screenshot({ path: path.join(settings.shots, "cockpit-en.png") });
    console.log("ok: screenshot cockpit-en.png");
}

async function phaseRefuse(page, settings) {
    await login(page, settings);
    check(await page.$(".ct-unlocked") !== null, "the browser remembered administrative access: the session starts privileged");
    let frame = await tidewatchFrame(page, settings);
    await waitText(frame, "#shown-address", settings.b.address);

    await fill(frame, {
        address: settings.b.address, user: settings.b.user,
        password: settings.wrongPassword, confirm: settings.wrongPassword,
    });
    await frame.click("#restart");
    const outcome = await applyAndWait(frame);
    // The cause first, then what the failure means; no button the page does not have.
    const cause = "Authentication failed for user: " + settings.b.user;
    check(outcome.result === "failed" &&
          outcome.message === cause + "\nFailed to connect to IP address 127.0.0.1.\n" +
          "Check the settings and press Apply again.",
          "wrong password, its cause first: " + outcome.message.replace(/\n/g, " / "));
    check(outcome.steps.some(s => s.step === "connection_test" && s.status === "failed" && s.message === cause),
          "wrong password: the connection test step failed, naming its cause");
    check(!outcome.steps.some(s => s.step === "stop_service"), "wrong password: the service was not touched");
    check(await passwordsEmpty(frame), "password fields cleared after a failed apply");

    // The default-controller trial, declined at the restart question: of the two
    // addresses brindle.yml names, the closed one fails and B answers to the factory
    // login; nothing changes.
    await frame.$eval("#restart", e => { e.checked = false; });
    const trial = await applyAndWait(frame, "#trial");
    check(trial.result === "unchanged" && trial.message === "Tidewatch were not changed.",
          "trial declined: " + trial.message);
    const tried = trial.steps.filter(s => s.step === "trial_address").map(s => s.status).join(" ");
    check(tried === "failed ok", "trial: the closed address failed, B answered (" + tried + ")");
    check(!trial.steps.some(s => s.step === "stop_service"), "trial declined: the service was not touched");

    // Japanese: the console's language cookie, as its language menu sets it.
    await page.setCookie({ name: "CockpitLang", value: "ja-jp", url: settings.url });
    await page.evaluate(() => window.localStorage.setItem("cockpit.lang", "ja-jp"));
    frame = await tidewatchFrame(page, settings);
    await waitText(frame, "#current h2", "コントローラー");
    await waitText(frame, "#shown-address", settings.b.address);
    check(true, "Japanese labels");
    check(await text(frame, "#service-state") === "実行中", "Japanese service state");
    await fill(frame, {
        address: settings.b.address, user: settings.b.user,
        password: settings.b.password, confirm: settings.wrongPassword,
    });
    const mismatch = await applyAndWait(frame);
    check(mismatch.result === "failed" && /[\u3040-\u30ff]/.test(mismatch.message),
          "Japanese text from the command: " + mismatch.message);
    await page.screenshot({ path: path.join(settings.shots, "cockpit-ja.png") });
    console.log("ok: screenshot cockpit-ja.png");
}

// Where this machine sees a file of the test system.
const onSystem = (settings, file) => path.join("/proc", String(settings.system), "root", file);

// A stand-in for the program: it answers "show" with settings of its own and any other
// request with `body` (shell).
function standIn(settings, body) {
    const show = JSON.stringify({ address: "127.0.0.1:1", user: "STANDIN", configured: true });
    fs.writeFileSync(onSystem(settings, settings.program),
                     "#!/bin/sh\nrequest=$(cat)\n" +
                     "case \"$request\" in *'\"show\"'*) echo '" + show + "'; exit 0;; esac\n" + body + "\n",
                     { mode: 0o755 });
}

const lines = objects => objects.map(o => "echo '" + JSON.stringify(o) + "'").join("\n");

const usable = frame => frame.evaluate(() => !document.querySelector("#apply").disabled &&
    !document.querySelector("#trial").disabled && document.querySelector("#cancel").hidden);

async function phaseOutcomes(page, settings) {
    await login(page, settings);
    const frame = await tidewatchFrame(page, settings);
    const program = settings.program;
    const outcomes = [
        { what: "no answer (exit 0, no output)", body: "exit 0",
          expect: program + " ended without an answer." },
        { what: "an answer that is not JSON", body: "echo 'this is no JSON'\nexit 0",
          expect: program + " gave an answer that is not JSON: this is no JSON" },
        { what: "a crash with standard error", body: "echo 'stand-in: about to crash' >&2\nkill -SEGV $$",
          expect: program + " was ended by signal SEGV before it answered.\nstand-in: about to crash" },
        // Its whole process group: the console's root bridge must not be in it.
        { what: "a crash of its process group without standard error", body: "kill -SEGV 0",
          expect: program + " was ended by signal SEGV before it answered." },
        { what: "an exit code without an answer", body: "echo 'stand-in: failed' >&2\nexit 9",
          expect: program + " ended with exit code 9 before it answered.\nstand-in: failed" },
        { what: "a missing program", body: null, expect: program + " is not installed." },
    ];
    for (const outcome of outcomes) {
        if (outcome.body === null)
            fs.rmSync(onSystem(settings, program), { force: true });
        else
            standIn(settings, outcome.body);
        await fill(frame, { address: settings.b.address, user: settings.b.user, password: "pw", confirm: "pw" });
        const ended = await applyAndWait(frame);
        check(ended.result === "failed" && ended.message === outcome.expect,
              outcome.what + ": " + ended.message.replace(/\n/g, " / "));
        check(await usable(frame), outcome.what + ": the form is usable again");
    }
    // The outcome after the process group's crash ran as root again: the console's
    // root bridge was not in that group.
    check(await page.$(".ct-unlocked") !== null, "administrative access kept after every outcome");

    // A slow connection test: its seconds while it runs, and Cancel ends the program.
    const signalled = path.join(settings.work, "stand-in-terminated");
    fs.rmSync(onSystem(settings, signalled), { force: true });
    standIn(settings, "trap 'kill $! 2>/dev/null; echo TERM > " + signalled + "; exit 143' TERM\n" +
            lines([{ step: "request", status: "ok" }, { step: "check_address", status: "ok" },
                { step: "connection_test", status: "running" }]) + "\nsleep 300 &\nwait");
    await fill(frame, { address: settings.b.address, user: settings.b.user, password: "pw", confirm: "pw" });
    await frame.$eval("#result", e => { e.hidden = true; e.textContent = ""; });
    await frame.click("#apply");
    await frame.waitForFunction(() => {
        const status = document.querySelector("#steps li[data-step='connection_test'] .step-status");
        const match = status && /^Working, (\d+) s$/.exec(status.textContent);
        return match && Number(match[1]) >= 2;
    }, { timeout: WAIT });
    check(true, "the running connection test shows its seconds: " +
          await text(frame, "#steps li[data-step='connection_test'] .step-status"));
    check(await visible(frame, "#cancel") && await disabled(frame, "#apply"), "Cancel offered while it runs");
    await frame.click("#cancel");
    await frame.waitForFunction(() => !document.querySelector("#result").hidden, { timeout: WAIT });
    check(await frame.$eval("#result", e => e.dataset.result) === "cancelled" &&
          await text(frame, "#result") === "Cancelled before the service was stopped: nothing was changed.",
          "cancelled: " + await text(frame, "#result"));
    check(await usable(frame), "cancelled: the form is usable again");
    const deadline = Date.now() + WAIT;
    while (!fs.existsSync(onSystem(settings, signalled)) && Date.now() < deadline)
        await new Promise(resolve => setTimeout(resolve, 200));
    check(fs.existsSync(onSystem(settings, signalled)), "cancel ended the program with SIGTERM");
    // The program is back since the missing-program outcome: the settings are read again.
    await frame.waitForFunction(() => document.querySelector("#show-problem").hidden, { timeout: WAIT });
    check(await text(frame, "#shown-user") === "STANDIN", "the settings are read again once the program is back");
    await page.screenshot({ path: path.join(settings.shots, "cockpit-outcomes.png") });
    console.log("ok: screenshot cockpit-outcomes.png");

    // Once the service is being stopped, Cancel is gone.
    standIn(settings, lines([{ step: "request", status: "ok" }, { step: "connection_test", status: "running" }]) +
            "\nsleep 3\n" +
            lines([{ step: "connection_test", status: "ok" },
                { step: "confirm_restart", status: "ok", message: "Restart the Tidewatch service." },
                { step: "stop_service", status: "running" }]) +
            "\nsleep 3\n" +
            lines([{ step: "stop_service", status: "ok" }, { step: "save_settings", status: "ok" },
                { step: "start_service", status: "running" }, { step: "start_service", status: "ok" },
                { result: "success", message: "Tidewatch settings have been updated.", exit_code: 0 }]));
    await fill(frame, { address: settings.b.address, user: settings.b.user, password: "pw", confirm: "pw" });
    await frame.$eval("#result", e => { e.hidden = true; e.textContent = ""; });
    await frame.click("#apply");
    await frame.waitForSelector("#steps li[data-step='connection_test']", { timeout: WAIT });
    check(await visible(frame, "#cancel"), "Cancel offered during the connection test");
    await frame.waitForSelector("#steps li[data-step='stop_service']", { timeout: WAIT });
    check(!await visible(frame, "#cancel"), "no Cancel once the service is being stopped");
    await frame.waitForFunction(() => !document.querySelector("#result").hidden, { timeout: WAIT });
    check(await text(frame, "#result") === "Tidewatch settings have been updated." && await usable(frame),
          "the slow apply ended: " + await text(frame, "#result"));
}

async function main() {
    const phase = process.argv[2];
    const phases = { apply: phaseApply, refuse: phaseRefuse, outcomes: phaseOutcomes };
    if (!phases[phase])
        throw new Error("usage: node cockpit-tidewatch.js apply|refuse|outcomes < settings.json");
    const settings = JSON.parse(fs.readFileSync(0, "utf8"));
    const browser = await launch(settings);
    try {
        const page = await browser.newPage();
        page.setDefaultTimeout(WAIT);
        await phases[phase](page, settings);
    } finally {
        await browser.close();
    }
}

main().catch(ex => {
    console.error("cockpit-tidewatch: " + ex.message);
    process.exit(1);
});
