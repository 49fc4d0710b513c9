// Drives Debian's Chromium (headless) through the web console's Tidewatch page, as an
// administrator would, on the booted test system (scripts/test-cockpit-system.sh).
//
//   node cockpit-tidewatch.js PHASE < settings.json
//
// settings.json (on standard input, so that no password is on a command line):
//   { "url": "http://127.0.0.1:9090", "profile": "/folder", "shots": "/folder",
//     "admin": { "user": "...", "password": "..." },
//     "a": { "address": "127.0.0.1:PORT" },
//     "b": { "address": "127.0.0.1:PORT", "user": "...", "password": "...",
//            "marker": "a text in each of B's records" },
//     "wrongPassword": "..." }
//
// PHASE apply: logs in with limited access, checks what the page shows then, turns on
// administrative access, checks controller A's address and the running service,
// applies controller B's settings and waits for the success text; screenshot
// cockpit-en.png.
// PHASE refuse: logs in again (the browser profile remembers the administrative access),
// applies B with a wrong password and expects the failed connection test; runs the
// default-controller trial and declines the restart; then, in Japanese, a mismatched
// confirmation; screenshot cockpit-ja.png.
// Prints one line per check and exits non-zero at the first that fails.
"use strict";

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
    await frame.waitForSelector("#event-rows tr", { timeout: WAIT });
    check(!await visible(frame, "#access-note"), "administrative access: no limited-access note");
    check(!await disabled(frame, "#apply"), "administrative access: apply enabled");

    await fill(frame, {
        address: settings.b.address, user: settings.b.user,
        password: settings.b.password, confirm: settings.b.password,
    });
    await frame.click("#restart");
    const markedRows = marker => frame.$$eval("#event-rows td",
                                              (cells, m) => cells.filter(c => c.textContent.includes(m)).length,
                                              marker);
    const rowsBefore = await markedRows(settings.b.marker);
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
    check(outcome.result === "failed" && outcome.message.startsWith("Failed to connect to IP address"),
          "wrong password: " + outcome.message.replace(/\n/g, " / "));
    check(outcome.steps.some(s => s.step === "connection_test" && s.status === "failed"),
          "wrong password: the connection test step failed");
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

async function main() {
    const phase = process.argv[2];
    const phases = { apply: phaseApply, refuse: phaseRefuse };
    if (!phases[phase])
        throw new Error("usage: node cockpit-tidewatch.js apply|refuse < settings.json");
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
